/*
 * Shows the search's scope, kind filter and counts, and turns clicks on them into calls on the
 * view model. A menu entry or chip changes only the model; the model's signals then run refresh,
 * which reads the state again and updates the widgets. The FinderScope functions work out chips
 * and texts without touching a widget, and refresh compares their result with the looks on display
 * to decide whether the chips must be rebuilt. The constructor has to create every widget before
 * its closing refresh, which uses them.
 */
#include "ui/search/FinderScopeBar.h"

#include "config/Formatting.h"
#include "ui/kit/Accessibility.h"
#include "ui/kit/BrackwynLoader.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "screens/search/FinderSearchViewModel.h"
#include "ui/kit/Shortcuts.h"

#include <QActionGroup>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>

namespace brackwyn {


namespace FinderScope {

std::vector<ChipLook> chips(const std::map<SearchKind, std::int64_t>& kindCounts, std::optional<SearchKind> kindFilter)
{
    std::vector<ChipLook> out;
    std::int64_t all = 0;
    // The sum takes in every entry of the map, so a kind that has no chip of its own still counts
    // under "All".
    for (const auto& [kind, count] : kindCounts) all += count;
    out.push_back({QStringLiteral("All"), all, !kindFilter, ThemeColors::textSecondary(), std::nullopt});
    for (SearchKind kind : filterableSearchKinds) {
        const auto it = kindCounts.find(kind);
        const std::int64_t count = it == kindCounts.end() ? 0 : it->second;
        // The active filter keeps its chip even without matches, so it can still be clicked away.
        // For filterable kinds A with 3 and B with 0, filtering by B gives All 3, A 3 and a
        // selected B 0; without a filter B is left out. The order is that of
        // filterableSearchKinds, not of the counts.
        if (count <= 0 && kindFilter != kind) continue;
        out.push_back({displayText(pluralTitle(kind)), count, kindFilter == kind, toQColor(color(kind)), kind});
    }
    return out;
}

QString countText(std::int64_t totalMatches)
{
    // Only a total above the limit is a "Top" list. With a limit of 200, a total of 4312 reads
    // "Top 200 of 4312" and exactly 200 reads "200 results".
    if (totalMatches > FinderSearchViewModel::resultLimit)
        return QStringLiteral("Top %1 of %2").arg(FinderSearchViewModel::resultLimit).arg(totalMatches);
    if (totalMatches == 1) return QStringLiteral("1 result");
    return QString::number(totalMatches) + QStringLiteral(" results");
}

QString indexHint(std::int64_t indexedCount)
{
    return QString::fromStdString(CountFormat::format(indexedCount)) +
           (indexedCount == 1 ? QString::fromUtf8(" file indexed \u00B7 type to search")
                              : QString::fromUtf8(" files indexed \u00B7 type to search"));
}

QString scopeLabel(FinderSearchScope scope) { return QStringLiteral("in ") + QString::fromStdString(title(scope)); }

}  // namespace FinderScope

KindChip::KindChip(FinderScope::ChipLook look, QWidget* parent) : QAbstractButton(parent), look_(std::move(look))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Must come before setChecked, which has no effect on a button that is not checkable.
    setCheckable(true);
    // One kind shows at a time: a radio button, not a check box of its own.
    Accessibility::setButtonRole(this, QAccessible::RadioButton);
    setChecked(look_.isSelected);
    setAccessibleName(look_.title + QStringLiteral(", ") + QString::number(look_.count));
}

QSize KindChip::sizeHint() const
{
    // Fonts, margins and gap must match those in paintEvent, or the text no longer fits the chip.
    // A title 40 wide and a count 14 wide give 9 + 40 + 5 + 14 + 9 = 77; a selected chip is
    // measured in its heavier font.
    const QFontMetricsF title(textFont(TextStyle::callout, look_.isSelected ? QFont::DemiBold : QFont::Normal));
    const QFontMetricsF count(textFont(TextStyle::caption, QFont::Medium));
    const double width = 9 + title.horizontalAdvance(look_.title) + 5 + count.horizontalAdvance(QString::number(look_.count)) + 9;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(title.height() + 8))};
}

void KindChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-point inset keeps the 1-wide outline inside the widget, and a radius of half the
    // height makes the ends round.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = r.height() / 2;
    painter.setBrush(look_.isSelected ? ThemeColors::withOpacity(look_.color, 0.22) : QColor::fromRgbF(1, 1, 1, 0.04f));
    painter.setPen(QPen(look_.isSelected ? ThemeColors::withOpacity(look_.color, 0.5) : QColor::fromRgbF(1, 1, 1, 0.08f), 1));
    painter.drawRoundedRect(r, radius, radius);
    const QFont titleFont = textFont(TextStyle::callout, look_.isSelected ? QFont::DemiBold : QFont::Normal);
    const QFont countFont = textFont(TextStyle::caption, QFont::Medium);
    const double titleWidth = QFontMetricsF(titleFont).horizontalAdvance(look_.title);
    painter.setFont(titleFont);
    painter.setPen(look_.isSelected ? ThemeColors::textPrimary() : ThemeColors::textSecondary());
    // The extra 1 is slack, so that rounding in the text's width does not cut the last letter.
    painter.drawText(QRectF(9, 0, titleWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, look_.title);
    painter.setFont(countFont);
    painter.setPen(look_.isSelected ? ThemeColors::textPrimary() : ThemeColors::textTertiary());
    // The rectangle may run past the right edge: the text is aligned left and the widget clips its
    // painting, so only the start matters.
    painter.drawText(QRectF(9 + titleWidth + 5, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QString::number(look_.count));
}

FinderScopeBar::FinderScopeBar(FinderSearchViewModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    scope_ = new QToolButton(this);
    scope_->setObjectName(QStringLiteral("finder.scope"));
    scope_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    scope_->setPopupMode(QToolButton::InstantPopup);
    scope_->setFont(textFont(TextStyle::callout, QFont::Medium));
    setPlainToolTip(scope_, QStringLiteral("Search scope (") + Shortcuts::text(Shortcuts::nextSearchScope()) +
                                QStringLiteral(" to cycle)"));
    scope_->setFocusPolicy(Qt::NoFocus);
    auto* menu = new QMenu(scope_);
    menu->addSection(QStringLiteral("Search in"));
    // An action group is exclusive by default, so checking one scope unchecks the others.
    auto* group = new QActionGroup(menu);
    for (FinderSearchScope scope : allFinderSearchScopes) {
        QAction* action = menu->addAction(Symbols::icon(symbol(scope)), withoutMnemonics(QString::fromStdString(title(scope))));
        action->setCheckable(true);
        action->setData(static_cast<int>(scope));
        group->addAction(action);
        // The triggered signal comes from the user's choice and not from setChecked, so the check
        // marks set in refresh do not call back into the model.
        connect(action, &QAction::triggered, this, [this, scope] { model_.setScope(scope); });
    }
    scope_->setMenu(menu);
    row->addWidget(scope_);

    hint_ = plainLabel(QString(), textFont(TextStyle::callout), ThemeColors::textTertiary(), this);
    row->addWidget(hint_, 1);

    results_ = new QWidget(this);
    auto* resultsRow = new QHBoxLayout(results_);
    resultsRow->setContentsMargins(0, 0, 0, 0);
    resultsRow->setSpacing(8);
    auto* strip = new QScrollArea(results_);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(true);
    strip->setFocusPolicy(Qt::NoFocus);
    // Created without a parent because setWidget hands it to the scroll area, which then owns it.
    auto* chipContent = new QWidget;
    chipContent->setAutoFillBackground(false);
    chipRow_ = new QHBoxLayout(chipContent);
    chipRow_->setContentsMargins(0, 0, 0, 0);
    chipRow_->setSpacing(4);
    strip->setWidget(chipContent);
    strip->viewport()->setAutoFillBackground(false);
    strip->setFixedHeight(28);
    resultsRow->addWidget(strip, 1);
    spinner_ = new BrackwynLoader(std::nullopt, 14, std::string(), results_);
    setPlainToolTip(spinner_, QStringLiteral("Still searching"));
    spinner_->setAccessibleName(QStringLiteral("Still searching"));
    resultsRow->addWidget(spinner_);
    count_ = plainLabel(QString(), textFont(TextStyle::callout), ThemeColors::textSecondary(), results_);
    resultsRow->addWidget(count_);
    row->addWidget(results_, 1);

    // One list of member pointers needs a single type, so each signal here must have the same
    // signature; one with other parameters needs its own connect. A single change in the model may
    // run refresh several times, which is why it skips rebuilding equal chips.
    for (auto signal : {&FinderSearchViewModel::scopeChanged, &FinderSearchViewModel::kindFilterChanged,
                        &FinderSearchViewModel::kindCountsChanged, &FinderSearchViewModel::totalMatchesChanged,
                        &FinderSearchViewModel::isSearchingChanged, &FinderSearchViewModel::resultsChanged,
                        &FinderSearchViewModel::queryTextChanged, &FinderSearchViewModel::queryChanged,
                        &FinderSearchViewModel::indexStateChanged})
        connect(&model_, signal, this, &FinderScopeBar::refresh);
    refresh();
}

// isVisibleTo asks whether the label would show if the bar did, so the answer also holds before
// the window is on screen.
QLabel* FinderScopeBar::indexHintLabel() const { return hint_->isVisibleTo(this) ? hint_ : nullptr; }

// Both levels count: refresh leaves the spinner's own flag as it was when it hides the results
// part.
bool FinderScopeBar::isSpinnerShown() const { return results_->isVisibleTo(this) && spinner_->isVisibleTo(results_); }

void FinderScopeBar::refresh()
{
    const FinderSearchScope scope = model_.scope();
    scope_->setText(FinderScope::scopeLabel(scope));
    scope_->setIcon(Symbols::icon(symbol(scope)));
    // The menu's "Search in" section is an action too, but not checkable and without a scope in
    // its data, so it is passed over.
    for (QAction* action : scope_->menu()->actions())
        if (action->isCheckable()) action->setChecked(action->data().toInt() == static_cast<int>(scope));

    const bool showsHint = model_.isQueryEmpty() || model_.needsMoreLetters();
    hint_->setVisible(showsHint);
    results_->setVisible(!showsHint);
    // Chips, spinner and count stay as they were while hidden; they are brought up to date on the
    // next refresh that shows the results part.
    if (showsHint) {
        hint_->setText(FinderScope::indexHint(model_.indexedCount()));
        return;
    }
    auto looks = FinderScope::chips(model_.kindCounts(), model_.kindFilter());
    // Rebuilding only on a difference keeps the chip widgets alive, and a press on one of them
    // intact, while signals arrive that change nothing in the chips.
    if (looks != shown_) {
        shown_ = looks;
        // A chip's click can lead back here through the model while that chip is still sending its
        // signal, so the old widgets must not be destroyed on the spot.
        clearLayout(chipRow_, RemovedWidgets::later);
        chips_.clear();
        for (const auto& look : looks) {
            auto* chip = new KindChip(look, chipRow_->parentWidget());
            // The kind is copied into the handler, since look refers to a local list that is gone
            // by the time of a click. "All" has no kind, so it clears whichever filter is set.
            connect(chip, &QAbstractButton::clicked, this, [this, kind = look.kind] {
                // The active filter's chip clears it; any other sets its kind.
                if (!kind || model_.kindFilter() == kind) {
                    model_.setKindFilter(std::nullopt);
                } else {
                    model_.setKindFilter(kind);
                }
            });
            chips_.push_back(chip);
            chipRow_->addWidget(chip);
        }
        // Clearing the layout took the old stretch with it; without a new one the chips would
        // spread over the strip instead of staying at the left.
        chipRow_->addStretch(1);
    }
    // While a search has listed nothing yet, the spinner stays hidden here.
    spinner_->setVisible(model_.isSearching() && !model_.results().empty());
    count_->setText(FinderScope::countText(model_.totalMatches()));
}

}  // namespace brackwyn

#include "moc_FinderScopeBar.cpp"
