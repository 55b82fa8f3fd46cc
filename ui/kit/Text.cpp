#include "ui/kit/Text.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

namespace brackwyn {

namespace {

double pixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::largeTitle: return 26;
    case TextStyle::title: return 22;
    case TextStyle::title2: return 17;
    case TextStyle::title3: return 15;
    case TextStyle::headline: return 13;
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::subheadline: return 11;
    case TextStyle::footnote: return 10;
    case TextStyle::caption: return 10;
    }
    return 13;
}

// A headline is semibold unless another weight is asked for.
QFont::Weight styleWeight(TextStyle style, QFont::Weight weight)
{
    return style == TextStyle::headline && weight == QFont::Normal ? QFont::DemiBold : weight;
}

}  // namespace

void identify(QWidget* widget, const QString& identifier) { widget->setObjectName(identifier); }

QFont monospacedDigits(QFont font)
{
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    return font;
}

QString displayText(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QFont textFont(double size, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setWeight(weight);
    return font;
}

QFont monospacedFont(QFont font)
{
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    font.setFixedPitch(true);
    return font;
}

int lineBoxHeight(const QFont& font)
{
    return std::max(QFontMetrics(font).lineSpacing(), static_cast<int>(std::ceil(QFontMetricsF(font).height())));
}

QFont textFont(TextStyle style, QFont::Weight weight)
{
    return textFont(pixelSize(style), styleWeight(style, weight));
}

const QFont& sharedTextFont(double size, QFont::Weight weight)
{
    static std::mutex mutex;
    static std::map<std::pair<long, int>, QFont> fonts;  // by pixel size and weight
    const std::pair<long, int> key{std::max(1L, std::lround(size)), static_cast<int>(weight)};
    std::lock_guard lock(mutex);
    auto found = fonts.find(key);
    if (found == fonts.end()) found = fonts.emplace(key, textFont(size, weight)).first;
    return found->second;
}

const QFont& sharedTextFont(TextStyle style, QFont::Weight weight)
{
    return sharedTextFont(pixelSize(style), styleWeight(style, weight));
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(group, role, color);
    widget->setPalette(palette);
}

QString plainToolTip(const QString& text)
{
    if (text.isEmpty()) return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void setPlainToolTip(QWidget* widget, const QString& text)
{
    // What this gave as the description last: replaced with the tooltip,
    // while a description of the widget's own stays.
    static constexpr const char* given = "brackwynToolTipDescription";
    widget->setToolTip(plainToolTip(text));
    const QString own = widget->accessibleDescription();
    if (!own.isEmpty() && own != widget->property(given).toString()) return;
    widget->setAccessibleDescription(text);
    widget->setProperty(given, text);
}

QString withoutMnemonics(QString title) { return title.replace(QLatin1Char('&'), QStringLiteral("&&")); }

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new StaticTextLabel(parent);
    label->setText(text);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

StaticTextLabel::StaticTextLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

bool StaticTextLabel::keepsLayout() const
{
    // Plain text has no links: a label's default link flags change nothing.
    const Qt::TextInteractionFlags linksOnly = Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard;
    const QString& shown = text();
    return !shown.isEmpty() && textFormat() == Qt::PlainText && frameWidth() == 0 && indent() <= 0 &&
           buddy() == nullptr && (textInteractionFlags() & ~linksOnly) == Qt::NoTextInteraction &&
           !shown.isRightToLeft() && !style()->inherits("QStyleSheetStyle");
}

void StaticTextLabel::paintEvent(QPaintEvent* event)
{
    const QString& shown = text();
    if (!keepsLayout()) {
        QLabel::paintEvent(event);
        return;
    }
    // Where and how a label draws its text: in its contents less the
    // margin, by its alignment, wrapped when it wraps.
    const QRectF area = QRectF(contentsRect()).adjusted(margin(), margin(), -margin(), -margin());
    // A label aligns its text by the text's own direction: left to right
    // here, whatever the layout's.
    const int flags = static_cast<int>(QStyle::visualAlignment(Qt::LeftToRight, alignment())) |
                      (wordWrap() ? Qt::TextWordWrap : 0);
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    texts_.draw(painter, area, flags, shown);
}

void clearLayout(QLayout* layout, RemovedWidgets removed)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            if (removed == RemovedWidgets::later) {
                widget->hide();
                widget->deleteLater();
            } else {
                delete widget;
            }
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner, removed);
        }
        delete item;
    }
}

QLayout* centredRow(QWidget* widget, int maximumWidth)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    widget->setMaximumWidth(maximumWidth);
    widget->setSizePolicy(QSizePolicy::Expanding, widget->sizePolicy().verticalPolicy());
    row->addStretch(1);
    row->addWidget(widget, 1000);
    row->addStretch(1);
    return row;
}

namespace {

// The text as shown in `width` with at most `maxLines` lines, with the
// number of lines and the height the layout gave it: one shaping pass
// serves both the shortening and the measuring.
struct LinesFit {
    QString shown;
    int lines = 0;
    qreal height = 0;
    // Each line as laid out, without the blanks it breaks at.
    QStringList texts;
};

LinesFit fitToLines(const QString& text, const QFont& font, int width, int maxLines,
                    Qt::TextElideMode elide = Qt::ElideRight)
{
    LinesFit fit{text, 0, 0, {}};
    if (width <= 0 || maxLines <= 0) return fit;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    bool cut = false;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (lines.size() == maxLines) {
            cut = true;
            break;
        }
        lines << text.mid(line.textStart(), line.textLength());
        fit.height += line.height();
    }
    layout.endLayout();
    fit.lines = static_cast<int>(lines.size());
    if (!cut) {
        for (const QString& line : lines) fit.texts << line.trimmed();
        return fit;
    }
    // The last kept line takes the rest of the text, shortened to fit.
    int consumed = 0;
    for (int i = 0; i + 1 < lines.size(); ++i) consumed += static_cast<int>(lines[i].size());
    const QString rest = text.mid(consumed).simplified();
    const QFontMetrics metrics(font);
    // Losing the middle: the first lines keep the beginning, the last one
    // the end after "…" (one line alone loses its middle).
    const Qt::TextElideMode lastLine =
        elide != Qt::ElideMiddle ? Qt::ElideRight : (lines.size() > 1 ? Qt::ElideLeft : Qt::ElideMiddle);
    QString last = metrics.elidedText(rest, lastLine, width);
    // Qt rounds its measure when it shortens: the line can come out a
    // fraction of a pixel wider than `width`, and a wrapping label would
    // then break it onto a line of its own.
    const QFontMetricsF exact(font);
    for (int narrower = width - 1; narrower > 0 && exact.horizontalAdvance(last) > width; --narrower)
        last = metrics.elidedText(rest, lastLine, narrower);
    lines.back() = last;
    for (int i = 0; i + 1 < lines.size(); ++i) lines[i] = lines[i].trimmed();
    fit.shown = lines.join(QLatin1Char('\n'));
    fit.texts = lines;
    return fit;
}

}  // namespace

QString elidedToLines(const QString& text, const QFont& font, int width, int maxLines, Qt::TextElideMode mode)
{
    return fitToLines(text, font, width, maxLines, mode).shown;
}

QStringList elidedLines(const QString& text, const QFont& font, int width, int maxLines)
{
    return fitToLines(text, font, width, maxLines).texts;
}

LineLimitedLabel::LineLimitedLabel(int maxLines, QWidget* parent) : StaticTextLabel(parent), maxLines_(maxLines)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void LineLimitedLabel::setFullText(const QString& text)
{
    if (text == fullText_) return;
    fullText_ = text;
    fits_ = {};
    naturalWidth_ = -1;
    relayout();
}

void LineLimitedLabel::setElideMode(Qt::TextElideMode mode)
{
    if (mode == elideMode_) return;
    elideMode_ = mode;
    fits_ = {};
    relayout();
}

void LineLimitedLabel::setMaxLines(int maxLines)
{
    if (maxLines == maxLines_) return;
    maxLines_ = maxLines;
    fits_ = {};
    relayout();
    updateGeometry();
}

QSize LineLimitedLabel::sizeHint() const
{
    if (naturalWidth_ < 0) naturalWidth_ = QFontMetrics(font()).horizontalAdvance(fullText_) + 2;
    const int width = std::min(naturalWidth_, maximumWidth());
    return {width, heightForWidth(width)};
}

QSize LineLimitedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.averageCharWidth() * 4, metrics.lineSpacing()};
}

const LineLimitedLabel::Fit& LineLimitedLabel::fit(int width) const
{
    for (const Fit& known : fits_)
        if (known.width == width) return known;
    Fit& slot = fits_[nextFit_];
    nextFit_ = (nextFit_ + 1) % fits_.size();
    const QFontMetrics metrics(font());
    slot.width = width;
    LinesFit lines = fitToLines(fullText_, font(), width, maxLines_, elideMode_);
    slot.shown = std::move(lines.shown);
    if (lines.lines > 0 && slot.shown == fullText_ && !fullText_.contains(QLatin1Char('\n'))) {
        // A text that fits was measured by the layout that tried to shorten
        // it: its lines with the font's leading between them, as the label
        // draws them.
        const qreal drawn = lines.height + (lines.lines - 1) * metrics.leading();
        slot.height = std::max(static_cast<int>(std::ceil(drawn)), metrics.lineSpacing());
        return slot;
    }
    // A shortened text (its "…" line can wrap again when drawn), no limit,
    // no width, or line breaks of the text's own: measured as the label
    // will draw it.
    const int count = static_cast<int>(slot.shown.count(QLatin1Char('\n'))) + 1;
    const QRect bounds = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, slot.shown);
    slot.height = std::max(bounds.height(), std::min(count, maxLines_) * metrics.lineSpacing());
    return slot;
}

int LineLimitedLabel::heightForWidth(int width) const { return fit(width).height; }

void LineLimitedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    relayout();
}

void LineLimitedLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        fits_ = {};
        naturalWidth_ = -1;
    }
    QLabel::changeEvent(event);
}

void LineLimitedLabel::relayout()
{
    const QString shown = fit(width() > 0 ? width() : sizeHint().width()).shown;
    if (text() != shown) setText(shown);
}

MiddleElidedLabel::MiddleElidedLabel(const QString& text, QWidget* parent) : StaticTextLabel(parent), fullText_(text)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setText(text);
}

void MiddleElidedLabel::setFullText(const QString& text)
{
    fullText_ = text;
    setPlainToolTip(this, text);
    refit();
    updateGeometry();
}

int MiddleElidedLabel::lineHeight() const
{
    // As tall as the label draws its line: a label whose text can be
    // selected lays it out as a document, whose line is a little taller
    // than the font's height, and a line cut to the font's height loses
    // what is drawn lowest (a path's underscores).
    const QFontMetrics metrics(font());
    return std::max(metrics.height(), QLabel::sizeHint().height());
}

QSize MiddleElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(fullText_) + 2, lineHeight()};
}

QSize MiddleElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.averageCharWidth() * 4, lineHeight()};
}

void MiddleElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refit();
}

void MiddleElidedLabel::refit()
{
    const int width = contentsRect().width();
    setText(width > 0 ? fontMetrics().elidedText(fullText_, Qt::ElideMiddle, width) : fullText_);
}

ShrinkingLabel::ShrinkingLabel(const QString& text, const QFont& font, double minimumScale, QWidget* parent)
    : StaticTextLabel(parent), fullText_(text), baseFont_(font), minimumScale_(minimumScale)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setFont(font);
    setText(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ShrinkingLabel::sizeHint() const
{
    const QFontMetrics metrics(baseFont_);
    const int width = metrics.horizontalAdvance(fullText_) + 1;
    return {width, wordWrap() && this->width() > 0 ? heightForWidth(this->width()) : metrics.height()};
}

QSize ShrinkingLabel::minimumSizeHint() const
{
    return {0, wordWrap() && width() > 0 ? heightForWidth(width()) : QFontMetrics(baseFont_).height()};
}

int ShrinkingLabel::heightForWidth(int width) const
{
    if (!wordWrap()) return QFontMetrics(baseFont_).height();
    return QFontMetrics(baseFont_)
        .boundingRect(QRect(0, 0, std::max(width, 1), 1'000'000), Qt::TextWordWrap, fullText_)
        .height();
}

void ShrinkingLabel::setWrapsInsteadOfCutting(bool wraps)
{
    if (wraps == wrapsInsteadOfCutting_) return;
    wrapsInsteadOfCutting_ = wraps;
    fit();
}

void ShrinkingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

void ShrinkingLabel::fit()
{
    const double needed = QFontMetricsF(baseFont_).horizontalAdvance(fullText_);
    const double available = std::max(1, width());
    const auto scaled = [this](double scale) {
        QFont font = baseFont_;
        // The kit's fonts are sized in pixels or in points.
        if (baseFont_.pixelSize() > 0)
            font.setPixelSize(std::max(1, static_cast<int>(std::lround(baseFont_.pixelSize() * scale))));
        else
            font.setPointSizeF(baseFont_.pointSizeF() * scale);
        return font;
    };
    const bool wraps = wrapsInsteadOfCutting_ && width() > 0 && needed > available &&
                       QFontMetricsF(scaled(minimumScale_)).horizontalAdvance(fullText_) > available;
    if (wraps != wordWrap()) {
        setWordWrap(wraps);
        // Lines take height: the row grows with them.
        setSizePolicy(QSizePolicy::Preferred, wraps ? QSizePolicy::Preferred : QSizePolicy::Fixed);
        updateGeometry();
    }
    if (wraps) {
        scale_ = 1;
        setFont(baseFont_);
        setText(fullText_);
        setPlainToolTip(this, QString());
        return;
    }
    scale_ = needed <= available ? 1.0 : std::max(minimumScale_, available / needed);
    QFont font = baseFont_;
    // Glyphs do not scale exactly with the size: step down until it fits.
    while (scale_ < 1) {
        font = scaled(scale_);
        if (scale_ <= minimumScale_ || QFontMetricsF(font).horizontalAdvance(fullText_) <= available) break;
        scale_ = std::max(minimumScale_, scale_ - 0.01);
    }
    setFont(font);
    setText(QFontMetrics(font).elidedText(fullText_, Qt::ElideRight, width()));
    setPlainToolTip(this, text() == fullText_ ? QString() : fullText_);
}

}  // namespace brackwyn


#include "moc_Text.cpp"
