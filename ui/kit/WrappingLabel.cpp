#include "ui/kit/WrappingLabel.h"

#include "ui/kit/Text.h"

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

}  // namespace brackwyn
