#include "ui/kit/WrappingLabel.h"

#include "ui/kit/Text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyleOption>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace brackwyn {

WrappingLabel::WrappingLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

int WrappingLabel::heightForWidth(int width) const
{
    // Anything that changes the text's layout empties the memory; what
    // else a label can change (alignment, indent) is fixed for ours.
    if (text() != measuredText_ || font() != measuredFont_ || contentsMargins() != measuredMargins_) {
        measuredText_ = text();
        measuredFont_ = font();
        measuredMargins_ = contentsMargins();
        for (Answer& answer : answers_) answer = Answer{};
    }
    for (const Answer& answer : answers_)
        if (answer.width == width) return answer.height;
    const int height = QLabel::heightForWidth(width);
    answers_[nextAnswer_] = Answer{width, height};
    nextAnswer_ = (nextAnswer_ + 1) % 3;
    return height;
}

QLabel* wrappingPlainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new WrappingLabel(parent);
    label->setText(text);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

// --- breaking text ---------------------------------------------------------------

BreakingText::BreakingText(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::ClickFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void BreakingText::setText(const QString& text)
{
    if (text == toPlainText()) return;
    setPlainText(text);
    updateGeometry();
}

void BreakingText::setColor(const QColor& color)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, color);
    setPalette(palette);
}

int BreakingText::heightForWidth(int width) const
{
    // The document laid out at that width, in a copy: the shown one keeps
    // the width it has.
    std::unique_ptr<QTextDocument> laid(document()->clone());
    laid->setDefaultFont(font());
    laid->setTextWidth(std::max(1, width - 2 * frameWidth()));
    return static_cast<int>(std::ceil(laid->size().height())) + 2 * frameWidth();
}

QSize BreakingText::sizeHint() const
{
    // As wide as its longest line would be, as high as that makes it.
    std::unique_ptr<QTextDocument> laid(document()->clone());
    laid->setDefaultFont(font());
    const int width = static_cast<int>(std::ceil(laid->idealWidth())) + 2 * frameWidth();
    return {width, heightForWidth(width)};
}

QSize BreakingText::minimumSizeHint() const
{
    // A few characters wide: the text breaks where it must.
    const int width = 8 * fontMetrics().averageCharWidth() + 2 * frameWidth();
    return {width, fontMetrics().lineSpacing() + 2 * frameWidth()};
}

void BreakingText::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    // Its height follows its width.
    updateGeometry();
}

// --- streaming label -----------------------------------------------------------

// The text laid out at one width, the way a word-wrapped plain-text label
// lays it out to measure and to paint it.
struct StreamingLabel::Laid {
    int width = -1;
    QTextLayout layout;
    qreal height = 0;
};

StreamingLabel::StreamingLabel(QWidget* parent) : WrappingLabel(parent) {}

StreamingLabel::~StreamingLabel() = default;

bool StreamingLabel::drawsItself() const
{
    const QString& shown = text();
    return alignment() == (Qt::AlignLeft | Qt::AlignVCenter) && margin() == 0 && indent() <= 0 &&
           contentsMargins().isNull() && isEnabled() && layoutDirection() == Qt::LeftToRight && !shown.isRightToLeft() &&
           !shown.contains(QChar(0x9c)) && !shown.isEmpty();
}

const StreamingLabel::Laid& StreamingLabel::laidAt(int width) const
{
    if (text() != laidText_ || font() != laidFont_) {
        laidText_ = text();
        laidFont_ = font();
        for (auto& laid : laid_) laid.reset();
    }
    for (const auto& laid : laid_)
        if (laid && laid->width == width) return *laid;
    // As a label's text is drawn: returns break the line, carriage returns
    // are spaces, tabs stop every eight "x", lines start on whole pixels, a
    // leading apart.
    QString shown = laidText_;
    for (QChar& c : shown) {
        if (c == u'\n')
            c = QChar::LineSeparator;
        else if (c == u'\r')
            c = u' ';
    }
    auto laid = std::make_unique<Laid>();
    laid->width = width;
    laid->layout.setText(shown);
    laid->layout.setFont(laidFont_);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    option.setAlignment(Qt::AlignLeft);
    option.setTextDirection(Qt::LeftToRight);
    if (shown.contains(u'\t')) option.setTabStopDistance(qRound(QFontMetricsF(laidFont_).horizontalAdvance(u'x') * 8));
    laid->layout.setTextOption(option);
    laid->layout.setCacheEnabled(true);
    const qreal leading = QFontMetricsF(laidFont_).leading();
    qreal height = -leading;
    laid->layout.beginLayout();
    for (QTextLine line = laid->layout.createLine(); line.isValid(); line = laid->layout.createLine()) {
        line.setLineWidth(std::max<qreal>(0, width));
        height = std::ceil(height + leading);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
    }
    laid->layout.endLayout();
    laid->height = height;
    std::unique_ptr<Laid>& slot = laid_[nextLaid_];
    nextLaid_ = (nextLaid_ + 1) % 2;
    slot = std::move(laid);
    return *slot;
}

int StreamingLabel::heightForWidth(int width) const
{
    if (!drawsItself()) return WrappingLabel::heightForWidth(width);
    const int height = static_cast<int>(std::ceil(laidAt(width).height));
    return std::max(height, minimumHeight());
}

QSize StreamingLabel::sizeHint() const
{
    if (!drawsItself()) return WrappingLabel::sizeHint();
    const int width = std::min(fontMetrics().averageCharWidth() * 80, maximumWidth());
    return {width, heightForWidth(this->width() > 0 ? this->width() : width)};
}

QSize StreamingLabel::minimumSizeHint() const
{
    if (!drawsItself()) return WrappingLabel::minimumSizeHint();
    return {0, fontMetrics().height()};
}

void StreamingLabel::paintEvent(QPaintEvent* event)
{
    if (!drawsItself()) return WrappingLabel::paintEvent(event);
    const QRectF area(contentsRect());
    const Laid& laid = laidAt(contentsRect().width());
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    painter.setPen(QPen(option.palette.brush(foregroundRole()), painter.pen().widthF()));
    qreal widest = 0;
    for (int i = 0; i < laid.layout.lineCount(); ++i) widest = std::max(widest, laid.layout.lineAt(i).naturalTextWidth());
    // Centred in its height as a label centres it; cut at its edges only
    // where a word is wider than the label.
    const qreal top = (area.height() - laid.height) / 2;
    if (!area.contains(QRectF(area.x(), area.y() + top, widest, laid.height))) painter.setClipRect(area);
    laid.layout.draw(&painter, QPointF(area.x(), area.y() + top));
}

}  // namespace brackwyn

#include "moc_WrappingLabel.cpp"
