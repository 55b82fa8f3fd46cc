#pragma once

// The cleanup review sheet: a 660 × 580 window-modal dialog that draws its
// StageReviewSheetModel. Top to bottom: the header for the review's purpose,
// the scan-changed notice, then either the list section (tier guide for a
// free-up, search bar with the Filters menu, the totals and bulk buttons,
// the list) or the state view (preparing, nothing to review, the free-up
// empty states), and the bottom bar (Cancel or Close, Continue in
// Background, the confirm button).
//
// Keys: Escape and the title bar's close button cancel (the review closes);
// Return confirms through the default button. The tier-B question is the
// sheet's own window-modal message box, so it shows over the sheet without
// waiting for the window's sheet queue.

#include "screens/review/StageReviewSheetModel.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace brackwyn {

class ContentUnavailableView;
class ReviewListModel;

class StageReviewSheet final : public QDialog {
    Q_OBJECT
public:
    // Its size over a window of the default size; it grows with a larger
    // window and keeps a size the person gives it.
    static constexpr QSize designedSize{660, 580};

    StageReviewSheet(std::shared_ptr<const StageReview> review, std::shared_ptr<StageReviewFeed> feed,
                     StageReviewSheetModel::Callbacks callbacks, platform::Scheduler& scheduler,
                     QWidget* parent = nullptr, QThreadPool* pool = nullptr);
    ~StageReviewSheet() override;

    StageReviewSheetModel& model() const { return *model_; }
    // The presenter's review or feed changed while the sheet is up.
    void setReview(std::shared_ptr<const StageReview> review, std::shared_ptr<StageReviewFeed> feed);

    // Parts, for tests.
    QLineEdit* searchField() const { return search_; }
    QToolButton* filtersButton() const { return filters_; }
    QListView* list() const { return list_; }
    ReviewListModel* listModel() const { return listModel_; }
    QPushButton* selectVisibleButton() const { return selectVisible_; }
    QPushButton* deselectVisibleButton() const { return deselectVisible_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* continueInBackgroundButton() const { return minimize_; }
    QPushButton* confirmButton() const { return confirm_; }
    QLabel* summaryLabel() const { return summary_; }
    QLabel* progressLabel() const { return progress_; }
    QLabel* updatingLabel() const { return updating_; }
    QWidget* header() const { return header_; }
    QLabel* outdatedNotice() const { return outdated_; }
    // The widget shown in place of the list section, or null.
    QWidget* stateView() const;
    // The no-match view while the filter result is empty, or null.
    ContentUnavailableView* noMatchView() const { return noMatch_; }
    QMessageBox* tierBAlert() const { return tierBAlert_; }
    QAction* filterAction(const QString& group, const QString& title) const;
    QAction* resetFiltersAction() const { return resetFilters_; }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildListSection();
    QWidget* buildSearchBar();
    QWidget* buildListHeader();
    void rebuildHeader();
    void refresh();
    void refreshStateView();
    // Puts the keyboard on the items, where they show, the first time.
    void focusItemsOnce();
    void refreshNoMatch();
    void syncFilterMenu();
    void presentTierBAlert(bool presented);
    void scheduleTailCheck();
    void checkTail();
    void showContextMenu(const QPoint& position);

    StageReviewSheetModel* model_;
    QVBoxLayout* headerBox_ = nullptr;
    QWidget* header_ = nullptr;
    QLabel* outdated_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QWidget* listSection_ = nullptr;
    QWidget* preparing_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QString emptyStateKey_;
    QLineEdit* search_ = nullptr;
    QToolButton* filters_ = nullptr;
    QList<QActionGroup*> filterGroups_;
    QAction* resetFilters_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* progress_ = nullptr;
    QLabel* updating_ = nullptr;
    QPushButton* selectVisible_ = nullptr;
    QPushButton* deselectVisible_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QListView* list_ = nullptr;
    ReviewListModel* listModel_ = nullptr;
    QWidget* noMatchBox_ = nullptr;
    ContentUnavailableView* noMatch_ = nullptr;
    QString noMatchKey_;
    QPushButton* cancel_ = nullptr;
    QPushButton* minimize_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QPointer<QMessageBox> tierBAlert_;
    // The keyboard goes to the items once, when they first show.
    bool itemsTookFocus_ = false;
    // The bulk button the keyboard was on when it was disabled for its
    // run; it takes the keyboard back when the run is done.
    QPointer<QWidget> bulkFocus_;
    bool tailCheckPending_ = false;
};

}  // namespace brackwyn
