/*
 * Turns one disk item, its optional details and a little view state into the words, symbol names
 * and numbers the sheet shows. gridRows does the largest share: it assembles the details table in
 * display order and calls on the smaller path, kind, format and percent helpers. The open button's
 * title goes through isApplication and defaultApp, and the banner shares shortenedPath with the
 * grid, so paths read alike in both. No function here keeps state between calls. Details may be
 * null throughout; what depends on them then falls back, shows a dash or drops out.
 */
#include "ui/inspector/QuickLookTexts.h"

#include "config/Formatting.h"
#include "model/CleanupVocabulary.h"
#include "platform/AppRoots.h"
#include "scan/engine/CloneAccounting.h"
#include "services/SafetyVerdict.h"
#include "ui/advisor/AdvisorDates.h"
#include "ui/inspector/InspectorTexts.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <algorithm>
#include <cmath>

namespace brackwyn::QuickLookTexts {

namespace {

// Fills the Permissions row when its data is missing, so that row stays in the grid instead of
// dropping out as Owner does.
const QString kAbsent = QStringLiteral("\u2014");

// Cuts at the last slash: "/a/b" gives "/a", and a path without a slash comes back whole. The
// result is a view into the argument, whose characters must outlive it.
std::string_view parentFolder(std::string_view path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return path;
    // The only slash is the root's own; cutting before it would leave an empty path, so "/a" and
    // "/" both give "/".
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The coarse fallback behind colorKind. The switch lists every category and has no default, so a
// compiler that checks enum switches can point here when a category is added.
FileKind categoryKind(StorageCategory category)
{
    switch (category) {
    case StorageCategory::media: return FileKind::video;
    case StorageCategory::developer: return FileKind::dev;
    case StorageCategory::documents: return FileKind::doc;
    case StorageCategory::system:
    case StorageCategory::apps:
    case StorageCategory::other: break;
    }
    return FileKind::other;
}

}  // namespace

std::optional<OpeningApp> defaultApp(const std::vector<OpeningApp>& apps)
{
    // If several entries are marked default, the first in list order wins.
    const auto marked = std::find_if(apps.begin(), apps.end(), [](const OpeningApp& app) { return app.isDefault; });
    if (marked != apps.end()) return *marked;
    if (!apps.empty()) return apps.front();
    return std::nullopt;
}

bool isApplication(const DiskNode& node) { return platform::AppRoots::isAppRootPath(node.path()); }

QString primaryOpenTitle(const DiskNode& node, const std::vector<OpeningApp>& apps)
{
    // Tested before the directory check, because an application root can itself be a folder and
    // would otherwise read "Open in Files".
    if (isApplication(node)) return QStringLiteral("Open App");
    if (node.isDirectory()) return QStringLiteral("Open in Files");
    if (const auto app = defaultApp(apps)) return QStringLiteral("Open in ") + displayText(app->name);
    return QStringLiteral("Show in Files");
}

std::string primaryOpenSymbol(const DiskNode& node, const std::vector<OpeningApp>& apps)
{
    return !apps.empty() || node.isDirectory() ? "arrow.up.forward.app" : "folder";
}

bool primaryOpens(const DiskNode& node, const std::vector<OpeningApp>& apps)
{
    // False just for a plain file that is no application root and has no applications, the same
    // case in which primaryOpenTitle says "Show in Files". The two conditions have to change
    // together.
    return !apps.empty() || node.isDirectory() || isApplication(node);
}

QString openWithTitle(const OpeningApp& app)
{
    return displayText(app.name) + (app.isDefault ? QStringLiteral(" (default)") : QString());
}

// The staging state picks the branch; the acknowledgement only changes the wording inside the
// branch it fits. A `removed` that arrives while the item is staged is ignored and the button
// still says "Remove from Collector". `copied` has no effect here.
CollectorToggle collectorToggle(const FinderStagingState& state, std::optional<Acknowledgement> acknowledged,
                                bool isProtected)
{
    CollectorToggle toggle;
    switch (state.kind) {
    case FinderStagingState::Kind::notStaged:
        if (acknowledged == Acknowledgement::removed) {
            toggle.title = QStringLiteral("Removed");
            toggle.symbol = "checkmark.circle";
        } else {
            toggle.title = QStringLiteral("Add to Collector");
            toggle.symbol = "archivebox";
        }
        // Protection blocks adding only. The staged branch leaves isEnabled at its default of
        // true, so an item already in the Collector can be taken out even if it is protected.
        toggle.isEnabled = !isProtected;
        toggle.toolTip = isProtected ? QStringLiteral("Protected system items can't be added")
                                     : QStringLiteral("Stage for cleanup (review before anything is moved to the Trash)");
        break;
    case FinderStagingState::Kind::staged:
        if (acknowledged == Acknowledgement::added) {
            toggle.title = QStringLiteral("Added to Collector");
            toggle.symbol = "checkmark.circle.fill";
            toggle.isAcknowledged = true;
        } else {
            toggle.title = QStringLiteral("Remove from Collector");
            toggle.symbol = "archivebox.fill";
        }
        toggle.toolTip = QStringLiteral("In the Collector. Click to take it out again (nothing is deleted).");
        break;
    // The item itself was not staged, a folder above it was, so there is nothing to toggle and the
    // result is a label naming that folder. The braces give `name` a scope of its own within the
    // switch.
    case FinderStagingState::Kind::insideStagedFolder: {
        const QString name = displayText(state.folderName);
        toggle.isLabel = true;
        toggle.title = QStringLiteral("In Collector via \u201C") + name + QStringLiteral("\u201D");
        toggle.symbol = "archivebox.fill";
        toggle.toolTip = QStringLiteral("Already in the Collector as part of \u201C") + name + QStringLiteral("\u201D.");
        break;
    }
    }
    return toggle;
}

SafetyBadge safetyPill(const DiskNode& node, const ItemDetails* details)
{
    return SafetyBadge::of(node, details);
}

QString shortenedPath(std::string_view path, const std::optional<std::string>& home)
{
    if (home && !home->empty()) {
        const std::string_view h = *home;
        if (path == h) return QStringLiteral("~");
        // The character after the prefix must be a slash, or a sibling would match: with home
        // "/home/ann", "/home/ann/x" becomes "~/x" but "/home/anna/x" stays in full. The size test
        // comes first and keeps the index in range. Home is expected without a trailing slash.
        if (path.size() > h.size() && path.starts_with(h) && path[h.size()] == '/')
            return QStringLiteral("~") + displayText(path.substr(h.size()));
    }
    return displayText(path);
}

FileKind colorKind(const DiskNode& node)
{
    if (const auto kind = classifyFileKind(node.name())) return *kind;
    return categoryKind(node.category());
}

QString kindText(const DiskNode& node)
{
    if (node.isDirectory()) return QStringLiteral("Folder");
    return displayText(node.kindTitle());
}

std::optional<QString> formatText(const std::optional<QString>& typeDescription, const ItemDetails* details)
{
    // The launcher's answer wins whenever it is set, even if its text is empty.
    if (typeDescription) return typeDescription;
    if (details && details->kindDescription) return displayText(*details->kindDescription);
    return std::nullopt;
}

// The first test counts in hundredths of a percent: 0.00004 gives 0.4, which rounds to 0 and reads
// as less than the smallest share, while 0.00006 gives 0.6, rounds to 1 and prints as 0.01%. An
// exact zero skips the test and prints as 0.00%.
QString percentText(double fraction, const QLocale& locale)
{
    // A share that rounds to nothing in hundredths of a percent is still a
    // share: it is said to be below the smallest one shown.
    if (fraction > 0 && std::round(fraction * 10'000) == 0)
        return QStringLiteral("less than ") + locale.toString(0.01, 'f', 2) + locale.percent();
    // The digits follow the unrounded fraction, so 0.00996 prints as 1.00% and 0.01 as 1.0%.
    const int digits = fraction < 0.01 ? 2 : 1;
    return locale.toString(fraction * 100, 'f', digits) + locale.percent();
}

std::vector<GridRow> gridRows(const GridInputs& in)
{
    // The node is required and is not checked for null; details, by contrast, are tested before
    // each use.
    const DiskNode& node = *in.node;
    const ItemDetails* details = in.details;
    std::vector<GridRow> rows;
    const std::string_view folder = parentFolder(node.path());
    // The braces follow GridRow's field order: title, symbol, value, caption, bar, tooltip. An
    // empty pair leaves that field unset.
    rows.push_back({QStringLiteral("Where"), "folder", shortenedPath(folder, in.home), {}, {}, displayText(node.path())});
    // A folder or a snapshot has no file format to name.
    const std::optional<QString> format =
        node.isDirectory() || node.isSnapshot() ? std::nullopt : formatText(in.typeDescription, details);
    rows.push_back({QStringLiteral("Kind"), "tag", kindText(node), {}, {},
                    format ? QStringLiteral("Format: ") + *format : QString()});

    GridRow size{QStringLiteral("Size"), "internaldrive", displayText(ByteFormatter::format(node.size())), {}, {}, {}};
    // Exact byte counts are compared, so a difference too small to alter the formatted text still
    // adds the caption.
    if (details && details->logicalSize && *details->logicalSize != node.size())
        size.caption = QStringLiteral("(") + displayText(ByteFormatter::format(*details->logicalSize)) + QStringLiteral(" logical)");
    rows.push_back(std::move(size));

    // The caption and tooltip about links appear only along with this row; without a freed amount
    // all three are left out.
    if (auto frees = InspectorTexts::freesIfDeletedText(node, details))
        rows.push_back({QStringLiteral("Frees if deleted"), "arrow.down.to.line", *frees,
                        InspectorTexts::keptByLinksCaption(node, details), {},
                        InspectorTexts::keptByLinksText(node, details).value_or(QString())});
    // A reference count of zero means no row, and sharingText may still decline to give a text for
    // other counts.
    if (details && details->cloneInfo && details->cloneInfo->cloneRefCount != 0) {
        const bool all = (details->cloneInfo->extFlags & CloneAccounting::EF_SHARES_ALL_BLOCKS) != 0;
        if (auto text = CloneAccounting::sharingText(details->cloneInfo->cloneRefCount, all))
            rows.push_back({QStringLiteral("Clones"), "square.on.square", displayText(*text), {}, {}, {}});
    }
    if (node.isDirectory()) {
        const std::int64_t files = node.totalFileCount();
        rows.push_back({QStringLiteral("Contains"), "doc.on.doc",
                        QString::number(files) + (files == 1 ? QStringLiteral(" file") : QStringLiteral(" files")), {},
                        {}, {}});
    }
    // A capacity below 1 would make the division meaningless, so the row is dropped.
    if (in.volumeCapacity && *in.volumeCapacity >= 1) {
        const double fraction = static_cast<double>(node.size()) / static_cast<double>(*in.volumeCapacity);
        // The bar is stretched fourfold to keep small shares visible: 10% fills 0.4 of it, and 25%
        // or more fills it completely. The text beside it keeps the true percentage.
        rows.push_back({QStringLiteral("Of your disk"), "chart.pie", percentText(fraction), {},
                        std::min(4 * fraction, 1.0), {}});
    }
    // Value and caption fall back separately: without details both are dashes, while details
    // lacking the symbolic mode still supply the access word.
    rows.push_back({QStringLiteral("Permissions"), "lock",
                    details && details->permissionsSymbolic ? displayText(*details->permissionsSymbolic) : kAbsent,
                    details ? displayText(rawValue(details->userAccess)) : kAbsent, {}, {}});
    if (details && details->ownerName)
        rows.push_back({QStringLiteral("Owner"), "person", InspectorTexts::ownerText(details), {}, {}, {}});
    rows.push_back({QStringLiteral("Modified"), "pencil", AdvisorDates::abbreviatedDateTime(node.modifiedDate()), {},
                    {}, {}});
    // The date from the details takes precedence; the node's own access date serves when there is
    // none.
    const Date opened = details && details->lastOpenedDate ? *details->lastOpenedDate : node.accessedDate();
    rows.push_back({QStringLiteral("Last opened"), "clock",
                    displayText(RelativeDateFormat::named(opened, in.now)) + QStringLiteral(" \u00B7 ") +
                        displayText(title(ageGroupForDate(node.accessedDate(), in.now))),
                    {}, {}, {}});
    // The badge's own verdict: whose rule keeps the item, if any.
    rows.push_back({QStringLiteral("Protection"), "lock.shield",
                    displayText(SafetyVerdict::of(node, details).protectionText()), {}, {}, {}});
    if (in.defaultAppName) rows.push_back({QStringLiteral("Opens with"), "app.badge", *in.defaultAppName, {}, {}, {}});
    return rows;
}

std::vector<DiskNode> largestItems(const DiskNode& folder)
{
    std::vector<DiskNode> items;
    // Sorting needs a list of its own, so the children are copied and the folder keeps its order.
    // A node without children yields an empty list.
    if (const DiskNode::Children* children = folder.children()) items = *children;
    std::stable_sort(items.begin(), items.end(), [](const DiskNode& a, const DiskNode& b) { return a.size() > b.size(); });
    // Resizing only when there are too many matters: on a shorter list it would append
    // default-made nodes.
    if (items.size() > static_cast<std::size_t>(largestItemCount)) items.resize(largestItemCount);
    return items;
}

double shareOf(const DiskNode& child, const DiskNode& folder)
{
    // A child of 250 bytes in a folder of 1000 gives 0.25. The size test avoids dividing by zero,
    // and the result is not clamped.
    return folder.size() >= 1 ? static_cast<double>(child.size()) / static_cast<double>(folder.size()) : 0;
}

std::optional<QString> bannerText(const FileOpeningOutcome& outcome, const std::optional<std::string>& home)
{
    switch (outcome.kind) {
    case FileOpeningOutcome::Kind::failed:
        return QStringLiteral("Couldn't open it: ") + QString::fromStdString(outcome.message);
    case FileOpeningOutcome::Kind::revealedNearestFolder:
        return QStringLiteral("This item is no longer here. It was moved, renamed or deleted after the last scan, so "
                              "its nearest folder was opened instead: ") +
               shortenedPath(outcome.path, home) + QStringLiteral(". Scan again to update the map.");
    case FileOpeningOutcome::Kind::opened: break;
    }
    return std::nullopt;
}

}  // namespace brackwyn::QuickLookTexts
