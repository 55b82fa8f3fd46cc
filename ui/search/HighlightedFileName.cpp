/*
 * Finds where the search terms occur in a decoded file name and paints the name on one line with
 * those places emphasised, dropping graphemes from the middle when it is too wide. The path is
 * emphasis() for the stretches, elidedRuns() or runs() to cut the text into pieces of one look,
 * then paint(). Positions are UTF-16 units of the decoded name, so stretches are only meaningful
 * together with the very string they were computed from. The widget at the end keeps the raw name
 * and terms and repeats the work for each size hint and each paint.
 */
#include "ui/search/HighlightedFileName.h"

#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace brackwyn::HighlightedFileName {

namespace {

// The search copy: the lower-cased, decomposed name, and for each of its
// units the owning character's stretch in the decoded name.
struct SearchCopy {
    QString text;
    std::vector<Stretch> owners;
};

// Works character by character instead of on the whole string, because lower-casing and
// decomposing can change the length. The two members grow in step, so owners[k] always describes
// text[k]. A single-unit "é" at index 0 becomes "e" and U+0301, both owned by {0, 1}.
SearchCopy searchCopy(const QString& name)
{
    SearchCopy copy;
    copy.text.reserve(name.size());
    copy.owners.reserve(static_cast<std::size_t>(name.size()));
    for (int i = 0; i < name.size();) {
        // A surrogate pair is taken as one character of width 2, since its halves mean nothing to
        // toLower() or normalized(). A lone surrogate goes through by itself with width 1.
        const int width = (name.at(i).isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) ? 2 : 1;
        const QString piece = name.mid(i, width).toLower().normalized(QString::NormalizationForm_D);
        for (QChar unit : piece) {
            copy.text.append(unit);
            copy.owners.push_back({i, width});
        }
        i += width;
    }
    return copy;
}

}  // namespace

std::vector<Stretch> emphasis(const QString& decodedName, const std::vector<std::string>& terms)
{
    std::vector<Stretch> found;
    if (decodedName.isEmpty()) return found;
    const SearchCopy copy = searchCopy(decodedName);
    for (const std::string& raw : terms) {
        if (raw.empty()) continue;
        // Decomposed like the copy, so a term typed with a single-unit "é" finds a name spelled
        // with "e" and a combining mark, and the other way round.
        const QString term = displayText(raw).normalized(QString::NormalizationForm_D);
        // An empty term would be found at once at position 0, and end - 1 would then index before
        // the first owner.
        if (term.isEmpty()) continue;
        qsizetype from = 0;
        while (from < copy.text.size()) {
            const qsizetype at = copy.text.indexOf(term, from, Qt::CaseSensitive);
            if (at < 0) break;
            const qsizetype end = at + term.size();
            const Stretch& first = copy.owners[static_cast<std::size_t>(at)];
            const Stretch& last = copy.owners[static_cast<std::size_t>(end - 1)];
            // Inside one character's decomposition: the match stands for
            // only part of a letter, so it is none.
            // A combining mark right after the match (or at its start)
            // belongs to the letter before it: the match would split it.
            const bool cutsBefore = (at > 0 && copy.owners[static_cast<std::size_t>(at - 1)] == first) ||
                                    copy.text.at(at).isMark();
            // Two tests because the mark can be spelled in two ways. Term "e" against a
            // single-unit "é": the unit at end has the same owner as the match, so it is cut.
            // Against "e" plus a separate U+0301 the owners differ, and isMark() catches it.
            const bool cutsAfter = end < copy.text.size() && (copy.owners[static_cast<std::size_t>(end)] == last ||
                                                              copy.text.at(end).isMark());
            if (cutsBefore || cutsAfter) {
                // Moves on by one unit, not by the term's length, so a valid match that overlaps
                // the rejected one is still considered.
                from = at + 1;
                continue;
            }
            // Back from copy positions to name positions. In "İx" the copy is "i", U+0307, "x", so
            // the term "x" is found at 2, but its owner is {1, 1} and that is the stretch stored.
            found.push_back({first.start, last.start + last.length - first.start});
            from = end;
        }
    }
    // The matches are grouped by term so far; the merge below looks only at the last stretch and
    // needs ascending starts.
    std::sort(found.begin(), found.end(), [](const Stretch& a, const Stretch& b) { return a.start < b.start; });
    std::vector<Stretch> merged;
    for (const Stretch& s : found) {
        // Stretches that merely touch are joined too: {0, 3} and {3, 2} give {0, 5}. The max keeps
        // the longer end when one lies inside the other, as {1, 2} in {0, 5}.
        if (!merged.empty() && s.start <= merged.back().start + merged.back().length) {
            const int end = std::max(merged.back().start + merged.back().length, s.start + s.length);
            merged.back().length = end - merged.back().start;
        } else {
            merged.push_back(s);
        }
    }
    return merged;
}

namespace {

// Each UTF-16 unit's emphasis.
std::vector<bool> emphasisMask(int size, const std::vector<Stretch>& stretches)
{
    std::vector<bool> mask(static_cast<std::size_t>(size), false);
    for (const Stretch& s : stretches)
        for (int i = std::max(0, s.start); i < std::min(size, s.start + s.length); ++i) mask[static_cast<std::size_t>(i)] = true;
    return mask;
}

// Extends the last run already in `out` when its emphasis is the same, even if an earlier call put
// it there, and starts a new run only where the emphasis changes. The mask must cover every index
// below `to`.
void appendRuns(std::vector<Run>& out, const QString& text, const std::vector<bool>& mask, int from, int to)
{
    for (int i = from; i < to; ++i) {
        const bool e = mask[static_cast<std::size_t>(i)];
        if (out.empty() || out.back().emphasised != e) out.push_back({QString(), e});
        out.back().text.append(text.at(i));
    }
}

const QString& ellipsis()
{
    static const QString text(QChar(0x2026));
    return text;
}

}  // namespace

std::vector<Run> runs(const QString& decodedName, const std::vector<Stretch>& emphasis)
{
    std::vector<Run> out;
    appendRuns(out, decodedName, emphasisMask(static_cast<int>(decodedName.size()), emphasis), 0,
               static_cast<int>(decodedName.size()));
    return out;
}

// Each run is measured in the font it is drawn in. paint() advances by the same measure, so what
// is judged to fit here is what gets drawn.
double width(const std::vector<Run>& runs, const QFont& plain, const QFont& bold)
{
    const QFontMetricsF plainMetrics(plain);
    const QFontMetricsF boldMetrics(bold);
    double total = 0;
    for (const Run& run : runs)
        total += (run.emphasised ? boldMetrics : plainMetrics).horizontalAdvance(run.text);
    return total;
}

std::vector<Run> elidedRuns(const QString& decodedName, const std::vector<Stretch>& emphasis, const QFont& plain,
                            const QFont& bold, double available)
{
    std::vector<Run> whole = runs(decodedName, emphasis);
    if (width(whole, plain, bold) <= available) return whole;

    std::vector<int> bounds;  // grapheme starts, then the end
    // Cutting only at grapheme boundaries keeps a letter together with its combining marks, and a
    // surrogate pair whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, decodedName);
    bounds.push_back(0);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        bounds.push_back(static_cast<int>(at));
    const int graphemes = static_cast<int>(bounds.size()) - 1;
    const std::vector<bool> mask = emphasisMask(static_cast<int>(decodedName.size()), emphasis);

    // Builds the line for a given number of kept graphemes. With 5 kept, head is 3 and tail is 2;
    // with 0 kept, both ranges are empty and only the ellipsis remains.
    const auto keeping = [&](int kept) {
        const int head = (kept + 1) / 2;
        const int tail = kept / 2;
        std::vector<Run> out;
        appendRuns(out, decodedName, mask, 0, bounds[static_cast<std::size_t>(head)]);
        out.push_back({ellipsis(), false});
        appendRuns(out, decodedName, mask, bounds[static_cast<std::size_t>(graphemes - tail)],
                   static_cast<int>(decodedName.size()));
        // The ellipsis is plain; it joins the plain text beside it.
        return out;
    };
    int low = 0;                // fits (or nothing fits at all)
    int high = graphemes - 1;   // the most that could be kept
    while (low < high) {
        // Rounds up so that mid is always above low. With low 3 and high 4 it tries 4; rounding
        // down would try 3 again and never end.
        const int mid = (low + high + 1) / 2;
        if (width(keeping(mid), plain, bold) <= available) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    // When not even the ellipsis fits, low is still 0 and the ellipsis is returned anyway; paint()
    // clips it.
    return keeping(low);
}

QFont emphasisFont() { return textFont(TextStyle::body, QFont::Bold); }

const QColor& emphasisColor() { return ThemeColors::accentLight(); }

void paint(QPainter& painter, const QRectF& rect, const std::string& name, const std::vector<std::string>& terms,
           const QFont& font, const QColor& color)
{
    const QString decoded = displayText(name);
    const QFont bold = emphasisFont();
    const std::vector<Run> shown = elidedRuns(decoded, emphasis(decoded, terms), font, bold, rect.width());
    const QFontMetricsF plainMetrics(font);
    const QFontMetricsF boldMetrics(bold);
    const double ascent = std::max(plainMetrics.ascent(), boldMetrics.ascent());
    const double descent = std::max(plainMetrics.descent(), boldMetrics.descent());
    // Centres the taller of the two fonts, so both share one baseline. With a height of 20, ascent
    // 12 and descent 4, the baseline lies 2 + 12 = 14 below the top.
    const double baseline = rect.top() + (rect.height() - ascent - descent) / 2 + ascent;
    painter.save();
    painter.setClipRect(rect);
    double x = rect.left();
    for (const Run& run : shown) {
        painter.setFont(run.emphasised ? bold : font);
        painter.setPen(run.emphasised ? emphasisColor() : color);
        painter.drawText(QPointF(x, baseline), run.text);
        x += (run.emphasised ? boldMetrics : plainMetrics).horizontalAdvance(run.text);
    }
    painter.restore();
}

}  // namespace brackwyn::HighlightedFileName

namespace brackwyn {

// The accessible name carries the whole decoded name, even when the drawn one is elided. It is
// read from name_, because the parameter has been moved from by then.
HighlightedFileNameView::HighlightedFileNameView(std::string name, std::vector<std::string> terms, QFont font,
                                                 QColor color, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), terms_(std::move(terms)), font_(std::move(font)), color_(std::move(color))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(displayText(name_));
}

void HighlightedFileNameView::setName(std::string name, std::vector<std::string> terms)
{
    if (name == name_ && terms == terms_) return;
    name_ = std::move(name);
    terms_ = std::move(terms);
    setAccessibleName(displayText(name_));
    // The terms alone can change the size hint, since emphasised text is measured in bold.
    updateGeometry();
    update();
}

// Asks for the width of the uncut name, rounded up: rounding down would leave the name a fraction
// short of room and elide it at its own preferred size.
QSize HighlightedFileNameView::sizeHint() const
{
    const QString decoded = displayText(name_);
    const auto whole = HighlightedFileName::runs(decoded, HighlightedFileName::emphasis(decoded, terms_));
    const QFont bold = HighlightedFileName::emphasisFont();
    const int height = static_cast<int>(std::ceil(std::max(QFontMetricsF(font_).height(), QFontMetricsF(bold).height())));
    return {static_cast<int>(std::ceil(HighlightedFileName::width(whole, font_, bold))), height};
}

// A minimum width of 0 lets a layout squeeze the view, which then elides; the height never gives
// way.
QSize HighlightedFileNameView::minimumSizeHint() const { return {0, sizeHint().height()}; }

void HighlightedFileNameView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    HighlightedFileName::paint(painter, QRectF(rect()), name_, terms_, font_, color_);
}

}  // namespace brackwyn

#include "moc_HighlightedFileName.cpp"
