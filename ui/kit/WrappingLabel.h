#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QString>
#include <QTextEdit>

#include <memory>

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
// A wrapping plain-text label for a text that changes many times a
// second, such as an answer as it streams in. It shows exactly what a
// WrappingLabel shows, but lays each text out once per width it is placed
// at and paints that layout: a label shapes the text again for its size
// hint, its minimum, each height and each paint. Its size hint keeps the
// label's width but not its golden-ratio height search, and its minimum is
// one line, which only a pane narrower than a word would notice. Texts it
// cannot lay out as a label would (right to left, length variants) and
// other alignments or margins are left to the label.
class StreamingLabel : public WrappingLabel {
    Q_OBJECT
public:
    explicit StreamingLabel(QWidget* parent = nullptr);
    ~StreamingLabel() override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Laid;
    // Whether this text and these settings are drawn here (else by QLabel).
    bool drawsItself() const;
    const Laid& laidAt(int width) const;

    mutable QString laidText_;
    mutable QFont laidFont_;
    mutable std::unique_ptr<Laid> laid_[2];
    mutable int nextLaid_ = 0;
};

// A wrapping plain-text label in `color`.
QLabel* wrappingPlainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

// Plain text a person may select and copy that wraps at blanks and, in a
// word longer than its width (a setting's name, a path), anywhere: a label
// wraps at blanks alone and lets such a word run past its edge. As high as
// its lines at the width it is given; no frame, no background, no scroll
// bars, and no keyboard stop of its own.
class BreakingText : public QTextEdit {
    Q_OBJECT
public:
    explicit BreakingText(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return toPlainText(); }
    void setColor(const QColor& color);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace brackwyn
