#pragma once

// The query row at the top of the search panel: the magnifier (it bounces
// when the match count changes), the one-line field bound to the model's
// text, a clear button while there is any text, and under them the strip
// of smart-filter chips the parser recognised, each with a remove button.
//
// Keys: an event filter on the field hands every key press (not repeats,
// not releases) to `onKey` before the field sees it; handled presses stop
// there. The field claims Return, Enter and Escape, with any modifier, over
// the window's shortcuts, so they reach `onKey` whatever view lies beneath
// the search. It never claims Ctrl+Y or Ctrl+Shift+S, so the menu's Quick
// Look and Next Search Scope act while it has the focus.

#include "search/FinderSearchQuery.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <vector>

class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVariantAnimation;

namespace brackwyn {

class FinderSearchViewModel;

// One recognised filter: its symbol, its title, and a remove button.
class FinderFilterChip : public QWidget {
    Q_OBJECT
public:
    FinderFilterChip(FinderSearchQuery::Chip chip, std::function<void()> onRemove, QWidget* parent = nullptr);
    const FinderSearchQuery::Chip& chip() const { return chip_; }
    QAbstractButton* removeButton() const { return remove_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FinderSearchQuery::Chip chip_;
    QAbstractButton* remove_;
};

class FinderSearchField : public QWidget {
    Q_OBJECT
public:
    // Answers whether the press was handled.
    using KeyHandler = std::function<bool(QKeyEvent*)>;
    // The longest text the field takes. A file name holds at most 255
    // bytes, so a useful search is far shorter; a longer paste is cut here
    // because the line edit shapes its whole text on every paint, and a
    // wall of pasted text would hold up frames.
    static constexpr int maximumTextLength = 1000;

    FinderSearchField(FinderSearchViewModel& model, KeyHandler onKey, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return field_; }
    QToolButton* clearButton() const { return clear_; }
    // Null while the query has no filters.
    QWidget* chipStrip() const;
    std::vector<FinderFilterChip*> chips() const { return chips_; }
    // How many times the magnifier has bounced.
    int bounceCount() const { return bounces_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncText();
    void rebuildChips();
    void bounce();

    FinderSearchViewModel& model_;
    KeyHandler onKey_;
    QLabel* magnifier_;
    QLineEdit* field_;
    QToolButton* clear_;
    QScrollArea* strip_;
    QHBoxLayout* chipRow_;
    std::vector<FinderFilterChip*> chips_;
    std::vector<FinderSearchQuery::Filter> shownFilters_;
    QVariantAnimation* bounce_;
    int bounces_ = 0;
};

}  // namespace brackwyn
