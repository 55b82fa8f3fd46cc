#pragma once

// The row under the search field: the scope menu on the left, then either
// how many files the index holds (before there is anything to search) or
// the kind chips with their counts, a small spinner while a search that
// already listed something goes on, and the match count.

#include "model/SearchKind.h"
#include "search/FinderSearchQuery.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace brackwyn {

class BrackwynLoader;
class FinderSearchViewModel;

namespace FinderScope {

struct ChipLook {
    QString title;
    std::int64_t count = 0;
    bool isSelected = false;
    QColor color;
    // Nothing for "All".
    std::optional<SearchKind> kind;
    bool operator==(const ChipLook&) const = default;
};

// "All", then each filterable kind with matches or the active filter.
std::vector<ChipLook> chips(const std::map<SearchKind, std::int64_t>& kindCounts, std::optional<SearchKind> kindFilter);
// "Top 200 of 4312", "1 result", "0 results".
QString countText(std::int64_t totalMatches);
// "1,234,567 files indexed · type to search".
QString indexHint(std::int64_t indexedCount);
// "in " and the scope's title.
QString scopeLabel(FinderSearchScope scope);

}  // namespace FinderScope

class KindChip : public QAbstractButton {
    Q_OBJECT
public:
    KindChip(FinderScope::ChipLook look, QWidget* parent = nullptr);
    const FinderScope::ChipLook& look() const { return look_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FinderScope::ChipLook look_;
};

class FinderScopeBar : public QWidget {
    Q_OBJECT
public:
    explicit FinderScopeBar(FinderSearchViewModel& model, QWidget* parent = nullptr);

    QToolButton* scopeButton() const { return scope_; }
    // Null while the results part shows.
    QLabel* indexHintLabel() const;
    std::vector<KindChip*> chips() const { return chips_; }
    bool isSpinnerShown() const;
    QLabel* countLabel() const { return count_; }

private:
    void refresh();

    FinderSearchViewModel& model_;
    QToolButton* scope_;
    QLabel* hint_;
    QWidget* results_;
    QHBoxLayout* chipRow_;
    std::vector<KindChip*> chips_;
    std::vector<FinderScope::ChipLook> shown_;
    BrackwynLoader* spinner_;
    QLabel* count_;
};

}  // namespace brackwyn
