#pragma once

// A hit's name with the query's words emphasised, on one line cut in the
// middle. The name's raw bytes are decoded for display only (a bad sequence
// shows as U+FFFD).
//
// Matching: every character of the decoded name is lower-cased and
// canonically decomposed into a search copy, each unit of the copy
// remembering the character it came from; the terms are decomposed the same
// way but not lower-cased, so a term written in capitals never matches. A
// match emphasises the characters that own its first and last units, so a
// character whose lower-case form is longer ("İ") before a match does not
// shift it. A match may neither start nor end inside a letter: not inside
// one character's decomposition, nor before a combining mark (an "e" does
// not match the first half of "é", however "é" is spelled). Each term's
// matches do not overlap one another; different terms' may, and the
// stretches are merged.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <string>
#include <string_view>
#include <vector>

class QPainter;

namespace brackwyn {

namespace HighlightedFileName {

// A stretch of the decoded name, in UTF-16 units.
struct Stretch {
    int start = 0;
    int length = 0;
    bool operator==(const Stretch&) const = default;
};

// One piece of the drawn line: text, and whether it is emphasised.
struct Run {
    QString text;
    bool emphasised = false;
    bool operator==(const Run&) const = default;
};

// The emphasised stretches of `decodedName`, sorted and merged.
std::vector<Stretch> emphasis(const QString& decodedName, const std::vector<std::string>& terms);

// The runs of the whole name.
std::vector<Run> runs(const QString& decodedName, const std::vector<Stretch>& emphasis);

// The runs that fit `width` drawn with `plain` and `bold`: the whole name,
// or a head and a tail of whole graphemes around "…" (the head gets the
// extra one), the longest that fits, found by a binary search over the
// number of graphemes kept. Emphasis of the kept graphemes stays.
std::vector<Run> elidedRuns(const QString& decodedName, const std::vector<Stretch>& emphasis, const QFont& plain,
                            const QFont& bold, double width);

// The width of runs drawn with `plain` and `bold`.
double width(const std::vector<Run>& runs, const QFont& plain, const QFont& bold);

// The emphasis look: body size, bold, the theme's light blue.
QFont emphasisFont();
const QColor& emphasisColor();

// Draws the name in `rect` (left-aligned, vertically centred), the plain
// stretches in `font` and `color`, the emphasised ones in the emphasis look.
void paint(QPainter& painter, const QRectF& rect, const std::string& name, const std::vector<std::string>& terms,
           const QFont& font, const QColor& color);

}  // namespace HighlightedFileName

// The same as a widget, for views laid out with widgets (the preview pane).
class HighlightedFileNameView : public QWidget {
    Q_OBJECT
public:
    HighlightedFileNameView(std::string name, std::vector<std::string> terms, QFont font, QColor color,
                            QWidget* parent = nullptr);
    void setName(std::string name, std::vector<std::string> terms);
    const std::string& name() const { return name_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string name_;
    std::vector<std::string> terms_;
    QFont font_;
    QColor color_;
};

}  // namespace brackwyn
