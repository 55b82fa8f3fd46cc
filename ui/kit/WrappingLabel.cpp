#include "ui/kit/WrappingLabel.h"

#include "ui/kit/Text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyleOption>
#include <QTextLayout>

#include <cmath>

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
