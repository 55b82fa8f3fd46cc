#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QString>

namespace brackwyn {

// A plain-text label that wraps its words and remembers its height for
// the last widths it was asked about. Layouts ask a word-wrapped label for
// its height many times per pass (once more for the minimum), and each
// answer lays the whole text out again; a long conversation of such
// labels otherwise spends most of every change measuring text that did
// not change.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(QWidget* parent = nullptr);
    int heightForWidth(int width) const override;

private:
    struct Answer {
        int width = -1;
        int height = 0;
    };
    mutable QString measuredText_;
    mutable QFont measuredFont_;
    mutable QMargins measuredMargins_;
    mutable Answer answers_[3];
    mutable int nextAnswer_ = 0;
};
// A wrapping plain-text label in `color`.
QLabel* wrappingPlainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

}  // namespace brackwyn
