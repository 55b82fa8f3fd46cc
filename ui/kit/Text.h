#pragma once

// Text in the kit: the named text styles (sizes in logical pixels), labels
// that show their text as plain text only, and shortening a text to a
// number of lines.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QLayout>
#include <QString>
#include <QStringList>

#include "ui/kit/TextCache.h"

#include <array>

#include <string_view>

namespace brackwyn {

// Raw bytes (a name, a path) as text to show: decoded as UTF-8, a bad
// sequence shown as U+FFFD. Only for display: never build a path back from it.
QString displayText(std::string_view bytes);

enum class TextStyle { largeTitle, title, title2, title3, headline, body, callout, subheadline, footnote, caption };

// Names a widget for tests and the window's own lookups. Assistive
// technology hears its name and role, never this identifier.
void identify(QWidget* widget, const QString& identifier);

// The font with digits of one width, so that numbers keep their width as they
// change.
QFont monospacedDigits(QFont font);

// The application font at the style's size and weight.
QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal);
// The same font with `pixelSize` in place of the style's.
QFont textFont(double pixelSize, QFont::Weight weight = QFont::Normal);
// The same fonts made once and kept, for painting code: building a font
// and its metrics for every cell costs more than drawing it.
const QFont& sharedTextFont(TextStyle style, QFont::Weight weight = QFont::Normal);
const QFont& sharedTextFont(double pixelSize, QFont::Weight weight = QFont::Normal);
// The font in its monospaced design (sizes and counts whose digits line up).
QFont monospacedFont(QFont font);

// The height of a box that holds a line of `font` whole, from the top of
// its tallest letter to the bottom of its descenders: its line spacing, or
// more where its measures in fractions of a pixel come to more. A line
// drawn into a lower box loses what hangs below its baseline (an
// underscore reads as a space, a "g" as an "o").
int lineBoxHeight(const QFont& font);

// A tooltip that shows `text` literally: Qt guesses whether a tooltip is
// rich text, so data goes in escaped, as a paragraph of its own.
QString plainToolTip(const QString& text);
// Gives `widget` that tooltip, and assistive technology the same words as
// the widget's description: without a description of its own, Qt reads
// the tooltip, markup and all. A description set apart stays.
void setPlainToolTip(QWidget* widget, const QString& text);
// A button or menu title shown as it stands: "&" doubled, so that it marks
// no shortcut key.
QString withoutMnemonics(QString title);

// A label for data: plain text (never rich text), in `color`, that keeps
// its text laid out between paints (a StaticTextLabel).
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
void setTextColor(QWidget* widget, const QColor& color);

// A row that centres `widget`, letting it grow up to `maximumWidth`, so that
// wrapped text inside it wraps at the width it really gets.
QLayout* centredRow(QWidget* widget, int maximumWidth);
// When clearLayout deletes the widgets it takes out of a layout.
enum class RemovedWidgets {
    now,
    // Hidden at once and deleted on a later turn of the event loop: for a
    // layout holding the button whose click asked for the change.
    later,
};
// Empties `layout` and the layouts inside it, deleting their widgets.
void clearLayout(QLayout* layout, RemovedWidgets removed = RemovedWidgets::now);

// The text laid out in `width` with `font`, cut after `maxLines` lines; the
// last kept line ends in "…" when anything was cut. ElideMiddle keeps the
// beginning on the first lines and the end on the last, after "…" (a name
// keeps its extension).
QString elidedToLines(const QString& text, const QFont& font, int width, int maxLines,
                      Qt::TextElideMode mode = Qt::ElideRight);
// The same, line by line, for painting code that draws each line itself.
QStringList elidedLines(const QString& text, const QFont& font, int width, int maxLines);

// A plain-text label that keeps its text laid out between paints. A label
// lays its text out anew on every paint; in a pane of a hundred labels that
// all repaint together, that costs more than the drawing. A label that
// selects, shows a picture, has a frame, an indent, a buddy or a style
// sheet, or holds right-to-left text paints as any label does.
class StaticTextLabel : public QLabel {
    Q_OBJECT
public:
    explicit StaticTextLabel(QWidget* parent = nullptr);
    // Whether the next paint draws from the kept layout, not as a label.
    bool keepsLayout() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TextCache texts_{2};
};

// A plain-text label that wraps (at blanks, or anywhere in a word longer
// than a line) and shows at most `maxLines` lines, the last one shortened
// with "…" when the text is longer.
class LineLimitedLabel : public StaticTextLabel {
    Q_OBJECT
public:
    LineLimitedLabel(int maxLines, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }
    int maxLines() const { return maxLines_; }
    // 0 lifts the limit.
    void setMaxLines(int maxLines);
    // ElideRight (the default) cuts the end; ElideMiddle keeps the
    // beginning on the first lines and the end on the last, after "…" (an
    // address, a path).
    void setElideMode(Qt::TextElideMode mode);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The text as shown at one width and the height it takes there.
    struct Fit {
        int width = -1;
        QString shown;
        int height = 0;
    };
    // Laying text out is the costly part of a layout pass that asks the
    // same widths again and again: the last few fits are kept until the
    // text, the limit or the font changes.
    const Fit& fit(int width) const;
    void relayout();

    int maxLines_;
    Qt::TextElideMode elideMode_ = Qt::ElideRight;
    QString fullText_;
    mutable std::array<Fit, 3> fits_;
    mutable std::size_t nextFit_ = 0;
    // The one-line width of the whole text, asked by every layout pass.
    mutable int naturalWidth_ = -1;
};

// A one-line plain-text label that shows its whole text when it fits and
// otherwise loses the middle ("/home/ann/…/cache"), so both ends stay.
class MiddleElidedLabel : public StaticTextLabel {
    Q_OBJECT
public:
    explicit MiddleElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refit();
    int lineHeight() const;
    QString fullText_;
};

// A one-line plain-text label that shrinks its font, down to
// `minimumScale` of its size, before it cuts the text with "…".
class ShrinkingLabel : public StaticTextLabel {
    Q_OBJECT
public:
    ShrinkingLabel(const QString& text, const QFont& font, double minimumScale, QWidget* parent = nullptr);
    // The scale the text is drawn at now (1 when it fits).
    double scale() const { return scale_; }
    // Instead of cutting: when even the smallest size leaves the text wider
    // than the label, it goes on at its own size on as many lines as it
    // needs.
    void setWrapsInsteadOfCutting(bool wraps);
    bool isWrapping() const { return wordWrap(); }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return wordWrap(); }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();

    QString fullText_;
    QFont baseFont_;
    double minimumScale_;
    double scale_ = 1;
    bool wrapsInsteadOfCutting_ = false;
};

}  // namespace brackwyn
