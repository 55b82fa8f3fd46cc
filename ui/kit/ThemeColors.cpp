/*
 * Holds the fixed dark colours as shared constants and builds from them a widget palette,
 * gradients and the fill of each node. One macro defines the plain constants, and the second names
 * and much of the palette read those instead of repeating values, so changing one constant also
 * moves what is built on it. A node's fill comes from a chain of tests whose last resort is a hash
 * of its name, which picks one of seven folder colours.
 */
#include "ui/kit/ThemeColors.h"

#include "model/DevBloatFilter.h"
#include "model/FileKind.h"

namespace brackwyn {

QColor toQColor(const Rgba& rgba) { return QColor::fromRgbF(rgba.red, rgba.green, rgba.blue, rgba.alpha); }

namespace {

QColor srgb(double r, double g, double b) { return QColor::fromRgbF(r, g, b, 1); }
QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, opacity); }
QColor black(double opacity) { return QColor::fromRgbF(0, 0, 0, opacity); }

}  // namespace

// Function-local statics: built by the first reader, under the language's
// one-time initialisation, and shared from then on.
#define BRACKWYN_COLOR(ns, name, value) \
    const QColor& ns::name()            \
    {                                   \
        static const QColor c = value;  \
        return c;                       \
    }

// Surfaces are opaque, while text, borders and the divider are white with an alpha, so their final
// tone depends on what lies beneath. For example, textTertiary at 0.42 over the 0.09 red of
// windowBackground gives 0.42 + 0.58 * 0.09, about 0.47.
BRACKWYN_COLOR(ThemeColors, chromeBackground, srgb(0.118, 0.118, 0.125))
BRACKWYN_COLOR(ThemeColors, windowBackground, srgb(0.09, 0.09, 0.098))
BRACKWYN_COLOR(ThemeColors, raisedSurface, srgb(0.133, 0.137, 0.149))
BRACKWYN_COLOR(ThemeColors, cardBackground, srgb(0.149, 0.149, 0.157))
BRACKWYN_COLOR(ThemeColors, panelBackground, srgb(0.098, 0.098, 0.106))
BRACKWYN_COLOR(ThemeColors, hoverCardBackground, srgb(0.157, 0.157, 0.165))
BRACKWYN_COLOR(ThemeColors, divider, white(0.08))
BRACKWYN_COLOR(ThemeColors, cardBorder, white(0.12))
BRACKWYN_COLOR(ThemeColors, textPrimary, white(0.92))
BRACKWYN_COLOR(ThemeColors, textSecondary, white(0.6))
BRACKWYN_COLOR(ThemeColors, textTertiary, white(0.42))
BRACKWYN_COLOR(ThemeColors, accent, srgb(0.24, 0.49, 0.96))
BRACKWYN_COLOR(ThemeColors, accentMuted, srgb(0.15, 0.22, 0.36))
BRACKWYN_COLOR(ThemeColors, accentLight, srgb(0.42, 0.64, 0.98))
BRACKWYN_COLOR(ThemeColors, orange, srgb(0.96, 0.67, 0.33))
BRACKWYN_COLOR(ThemeColors, red, srgb(0.93, 0.42, 0.4))
BRACKWYN_COLOR(ThemeColors, purple, srgb(0.72, 0.5, 0.95))
BRACKWYN_COLOR(ThemeColors, selectionOutline, white(1))
BRACKWYN_COLOR(ThemeColors, success, srgb(0.33, 0.82, 0.5))
BRACKWYN_COLOR(TreemapPalette, packageCacheFolder, srgb(0.36, 0.74, 0.4))
BRACKWYN_COLOR(TreemapPalette, hiddenSpace, srgb(0.22, 0.24, 0.28))
BRACKWYN_COLOR(TreemapPalette, tileBorder, black(0.35))
BRACKWYN_COLOR(TreemapPalette, hoverOutline, white(0.55))

#undef BRACKWYN_COLOR

const QColor& ThemeColors::danger() { return red(); }
// These forward by reference and hold no colour of their own: a new value for orange changes both
// warning and caution.
const QColor& ThemeColors::warning() { return orange(); }
const QColor& ThemeColors::surface() { return cardBackground(); }
const QColor& ThemeColors::hairline() { return cardBorder(); }
const QColor& ThemeColors::info() { return accentLight(); }
const QColor& ThemeColors::caution() { return orange(); }

// The alpha is multiplied, not replaced, so a translucent colour gets fainter still: cardBorder
// (0.12) at opacity 0.5 ends at 0.06. The shared constant stays untouched because a copy is
// changed.
QColor ThemeColors::withOpacity(const QColor& color, double opacity)
{
    QColor c = color;
    c.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return c;
}

// Each channel is mixed on its own, without weighting by alpha. `t` is used as given: 0 yields
// `from`, 1 yields `to`, and 0.25 between reds 0.2 and 0.6 yields 0.3.
QColor ThemeColors::blend(const QColor& from, const QColor& to, double t)
{
    const auto mix = [t](float a, float b) { return a + (b - a) * static_cast<float>(t); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
                            mix(from.alphaF(), to.alphaF()));
}

QLinearGradient ThemeColors::standardGradient(const QRectF& rect, const QColor& color)
{
    // The end points are taken from `rect` itself, so the shape must be painted in the same
    // coordinates as the rectangle passed in.
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    // lighter(118) scales the HSV value by 1.18. Where that passes the maximum, as with the
    // accent's blue of 0.96, Qt lowers the saturation instead.
    gradient.setColorAt(0, color.lighter(118));
    gradient.setColorAt(1, color);
    return gradient;
}

QPalette ThemeColors::palette()
{
    QPalette p;
    // Leaves the Disabled group alone on purpose of the text roles, which get their dimmer colour
    // for that group further down.
    const auto both = [&p](QPalette::ColorRole role, const QColor& color) {
        p.setColor(QPalette::Active, role, color);
        p.setColor(QPalette::Inactive, role, color);
    };
    // Fills all three groups alike; the exceptions for disabled widgets are written over these
    // values afterwards.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, windowBackground());
        p.setColor(group, QPalette::Base, raisedSurface());
        p.setColor(group, QPalette::AlternateBase, cardBackground());
        p.setColor(group, QPalette::Button, cardBackground());
        p.setColor(group, QPalette::ToolTipBase, hoverCardBackground());
        p.setColor(group, QPalette::Highlight, accent());
        p.setColor(group, QPalette::HighlightedText, white(1));
        p.setColor(group, QPalette::Link, accentLight());
        p.setColor(group, QPalette::LinkVisited, accentLight());
        p.setColor(group, QPalette::PlaceholderText, textTertiary());
        p.setColor(group, QPalette::Light, white(0.16));
        p.setColor(group, QPalette::Midlight, white(0.10));
        p.setColor(group, QPalette::Mid, white(0.08));
        p.setColor(group, QPalette::Dark, black(0.5));
        p.setColor(group, QPalette::Shadow, black(0.6));
    }
    both(QPalette::WindowText, textPrimary());
    both(QPalette::Text, textPrimary());
    both(QPalette::ButtonText, textPrimary());
    both(QPalette::ToolTipText, textPrimary());
    both(QPalette::BrightText, white(1));
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText, QPalette::BrightText})
        p.setColor(QPalette::Disabled, role, textTertiary());
    // Has to come after the loop over the groups, which gives Disabled the full accent as well and
    // would overwrite this muted one.
    p.setColor(QPalette::Disabled, QPalette::Highlight, accentMuted());
    return p;
}

// The order counts: a folder's colour is found by position, so moving an entry recolours folders.
// The number of entries must match the divisor in folderColorOf.
const std::array<QColor, 7>& TreemapPalette::folderColors()
{
    static const std::array<QColor, 7> colors{srgb(0.286, 0.341, 0.482), srgb(0.42, 0.31, 0.439),
                                              srgb(0.439, 0.357, 0.29),  srgb(0.388, 0.412, 0.467),
                                              srgb(0.278, 0.392, 0.439), srgb(0.341, 0.439, 0.333),
                                              srgb(0.235, 0.271, 0.345)};
    return colors;
}

std::uint64_t TreemapPalette::nameHash(std::string_view name)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : name) {
        // The cast matters where char is signed: byte 0xE9 would otherwise be sign-extended and
        // flip the upper 56 bits too, giving names outside ASCII a different hash from one
        // platform to another.
        hash ^= static_cast<unsigned char>(c);
        // Unsigned arithmetic wraps modulo 2^64, which the hash relies on.
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

namespace {

const QColor& kindColor(FileKind kind)
{
    // One shared QColor per kind, so that a frame of tiles builds none.
    static const std::array<QColor, 6> colors = [] {
        std::array<QColor, 6> out;
        // The kind's numeric value is its slot, so the values must stay below 6; a kind absent
        // from allFileKinds would keep a default, invalid QColor.
        for (const FileKind k : allFileKinds) out[static_cast<std::size_t>(k)] = toQColor(color(k));
        return out;
    }();
    return colors[static_cast<std::size_t>(kind)];
}

// The same name gets the same colour wherever it appears, and two names may share one. A hash of
// 16, for example, leaves 2 and picks the third entry.
const QColor& folderColorOf(std::string_view name) { return TreemapPalette::folderColors()[TreemapPalette::nameHash(name) % 7]; }

}  // namespace

// The order of the tests decides: hidden space is recognised by its id before anything else, and a
// package cache folder before the general folder colours. The references point to statics, so they
// outlive the node.
const QColor& TreemapPalette::color(const DiskNode& node)
{
    if (node.id() == "::hidden") return hiddenSpace();
    if (node.isDirectory()) {
        if (isPackageCacheFolderName(node.name())) return packageCacheFolder();
        return folderColorOf(node.name());
    }
    // For a file the name is asked first and the storage category only when the name gives no
    // kind, so a media file with a recognised kind keeps that kind's colour.
    if (const std::optional<FileKind> kind = classifyFileKind(node.name())) return kindColor(*kind);
    if (node.category() == StorageCategory::media) return kindColor(FileKind::video);
    return folderColorOf(node.name());
}

}  // namespace brackwyn
