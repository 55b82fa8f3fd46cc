#pragma once

// The band at the top of the Applications screen: the title with a one-line
// summary of the inventory (how many apps, how many shown under the size
// and age filters, their size, " so far" while measuring), and the
// controls that change the list: the filter field, the scope menu, the
// sort menu (grid layout only), the layout buttons and refresh. It keeps
// nothing but the field's focus, which the model mirrors as
// `isEditingFilter`; every control reads and writes the model.
//
// The title block and the controls sit side by side when both fit at
// their natural widths, else the controls go under the title, so neither
// the title nor the summary is ever cut.

#include "screens/apps/ApplicationsViewModel.h"

#include <QWidget>

#include <array>
#include <utility>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;

namespace brackwyn {

class ApplicationsHeader final : public QWidget {
    Q_OBJECT
public:
    // The sort menu's keys, in menu order.
    enum class SortKey { size, name, lastOpened };
    static constexpr std::array<SortKey, 3> allSortKeys{SortKey::size, SortKey::name, SortKey::lastOpened};
    static QString title(SortKey key);
    // The key's comparator in its own order (size and date largest or
    // newest first, the name forward).
    static AppSortComparator comparator(SortKey key);
    // The key the first comparator sorts by, whatever its direction; size
    // when there is none or it is another key.
    static SortKey currentSortKey(const std::vector<AppSortComparator>& sortOrder);
    // "Finding apps…" until loaded; else "N apps" (or "V of N apps shown"
    // under the popover's filters), " · ", the size, and " so far" while
    // measuring.
    static QString summaryText(const ApplicationsViewModel& model);
    // The same with the visible list already computed.
    static QString summaryText(const ApplicationsViewModel& model, const std::vector<InstalledApp>& visible);

    explicit ApplicationsHeader(ApplicationsViewModel& model, QWidget* parent = nullptr);

    QLabel* summaryLabel() const { return summary_; }
    QLineEdit* filterField() const { return field_; }
    QToolButton* clearButton() const { return clear_; }
    QToolButton* scopeButton() const { return scope_; }
    QToolButton* sortButton() const { return sort_; }
    QToolButton* listButton() const { return list_; }
    QToolButton* gridButton() const { return grid_; }
    QToolButton* refreshButton() const { return refresh_; }
    // Whether the controls sit beside the title (else under it), and
    // whether the scope and sort menus show their symbols alone (when the
    // labelled row would not fit even under the title).
    bool isWide() const { return wide_; }
    bool isCompact() const { return compact_; }
    QWidget* filterFrame() const { return fieldFrame_; }

    // Recomputes what the model's state shows (the screen calls it once per
    // change, with the list it computed).
    void refresh(const std::vector<InstalledApp>& visible);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void arrange(int width);
    void setCompact(bool compact);
    // The controls row's natural width with the field at its ideal width,
    // labelled and compact, for the scope shown and the layout.
    std::pair<int, int> controlsWidths();
    void fillScopeMenu();
    void fillSortMenu();

    ApplicationsViewModel& model_;
    QBoxLayout* blocks_ = nullptr;
    QWidget* titleBlock_ = nullptr;
    QWidget* controls_ = nullptr;
    QLabel* summary_ = nullptr;
    QLineEdit* field_ = nullptr;
    QToolButton* clear_ = nullptr;
    QToolButton* scope_ = nullptr;
    QToolButton* sort_ = nullptr;
    QToolButton* list_ = nullptr;
    QToolButton* grid_ = nullptr;
    QToolButton* refresh_ = nullptr;
    bool wide_ = true;
    bool compact_ = false;
    QWidget* fieldFrame_ = nullptr;
    QString widthsKey_;
    std::pair<int, int> widths_{0, 0};
};

}  // namespace brackwyn
