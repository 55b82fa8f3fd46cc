#pragma once

// The sheet in which the person reviews the top-level items of their Trash
// and deletes a chosen set for good: a window-modal dialog 560 wide that
// draws its TrashViewModel and hands the presses back to it.
//
// The list is one QListView over a row model with a painting delegate (no
// widget per row), so ten thousand items cost what the visible rows cost.
// A click anywhere on a row toggles it and Space toggles the current row;
// the "Select All" checkbox flips itself when clicked, so after every
// toggle it is set back from the model's `allSelected`.
//
// The confirmation is a window-modal message box on the sheet whose
// Escape and Return both answer "Cancel": "Delete Permanently" is never
// the default. The sheet loads its model when first shown; when it goes,
// it drops the load and lets the model go once no deletion runs, so a
// deletion that is under way still reports to the window.

#include "model/Date.h"
#include "screens/trash/TrashViewModel.h"
#include "services/FileOpeningService.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace brackwyn {

class ActivitySpinner;
class ContentUnavailableView;

struct TrashSheetEnvironment {
    // "Show in Files": shows the Trash and says how it went; called off the
    // main thread. Empty: the file manager's Trash, as revealTrash().
    std::function<FileOpeningOutcome()> revealTrash;
    // The time the "Trashed …" dates count from; empty: the system clock.
    std::function<Date()> now;
    // The icon-theme name of an item; empty: the opening service's.
    std::function<std::string(const TrashItem&)> iconName;
};

// The rows of the list over the model's items: texts worked out on first
// use and kept until the items change, the checkbox read from the model.
class TrashItemListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { selectedRole = Qt::UserRole + 1, dateTextRole, sizeTextRole, iconRole, idRole };

    TrashItemListModel(const TrashViewModel& model, TrashSheetEnvironment environment, QObject* parent = nullptr);
    // The model's items changed: the rows start again.
    void reload();
    // The selection changed: every checkbox is read again.
    void selectionChanged();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Texts {
        QString name;
        QString dateText;
        QString sizeText;
    };
    const Texts& texts(int row) const;
    QIcon icon(int row) const;

    const TrashViewModel& model_;
    TrashSheetEnvironment environment_;
    mutable std::vector<std::optional<Texts>> texts_;
    mutable std::map<std::string, QIcon> icons_;
    mutable std::vector<std::string> iconNames_;
};

// One row: checkbox, icon, the name elided in the middle over the trashed
// date, the size at the right.
class TrashItemDelegate final : public QStyledItemDelegate {
public:
    static constexpr int rowHeight = 44;
    using QStyledItemDelegate::QStyledItemDelegate;
    // The name as a row shows it in `width`: one line, shortened in the
    // middle.
    static QString shownName(const QString& name, int width);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class TrashSheet final : public QDialog {
    Q_OBJECT
public:
    using Environment = TrashSheetEnvironment;
    static constexpr int sheetWidth = 560;
    static constexpr int phaseMinimumHeight = 260;
    static constexpr int phaseMaximumHeight = 360;

    // The pages of the phase area.
    enum class Page { loading, failed, empty, list, needsFullDiskAccess };

    // `model` lives on after the sheet while a deletion runs (it releases
    // itself when that ends); the sheet never deletes it directly.
    TrashSheet(TrashViewModel* model, std::function<void()> onClose, Environment environment = {},
               QWidget* parent = nullptr);
    ~TrashSheet() override;

    TrashViewModel& model() const { return *model_; }

    // --- texts -------------------------------------------------------------------
    // "1 item · 120 KB"
    static std::string headerCount(const TrashViewModel& model);
    // "0 selected · 0 bytes"
    static std::string selectionSummary(const TrashViewModel& model);
    static std::string confirmationTitle(const TrashViewModel& model);
    static std::string confirmationMessage(const TrashViewModel& model);
    static bool isDeleteEnabled(const TrashViewModel& model);

    // Opens the Trash in the file manager: its Trash location over the
    // bus, else "gio open trash:///", else the `files` folder through the
    // opening service; a failure without a home folder. Waits for the
    // opener's verdict: call it off the main thread.
    static FileOpeningOutcome revealTrash();

    // --- parts tests look at -----------------------------------------------------
    Page page() const;
    QWidget* phaseArea() const;
    QLabel* countLabel() const { return count_; }
    QCheckBox* selectAllBox() const { return selectAll_; }
    QLabel* summaryLabel() const { return summary_; }
    QListView* list() const { return list_; }
    QWidget* outcomeRow() const { return outcomeRow_; }
    QLabel* outcomeLabel() const { return outcome_; }
    QWidget* problemRow() const { return problemRow_; }
    QLabel* problemLabel() const { return problem_; }
    // Why "Show in Files" showed nothing, while its last press failed.
    QWidget* revealProblemRow() const { return revealProblemRow_; }
    QLabel* revealProblemLabel() const { return revealProblem_; }
    QPushButton* revealButton() const { return reveal_; }
    QPushButton* doneButton() const { return done_; }
    QPushButton* deleteButton() const { return delete_; }
    ActivitySpinner* deleteSpinner() const { return spinner_; }
    ContentUnavailableView* unavailableView() const;
    // The confirmation while it is shown.
    QMessageBox* confirmation() const { return confirmation_; }

    // The delete button's action: the confirmation for the current choice.
    void confirm();
    // Toggles the row (a click, Space).
    void toggleRow(int row);

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    // The size with every row of the list shown.
    QSize wantedSize() const;
    void growToFit();
    void refresh();
    void refreshSelection();
    void showPage(Page page);
    // "Show in Files": the reveal runs off the main thread; a failure is
    // said under the outcome lines until the next press.
    void reveal();
    void revealEnded(const FileOpeningOutcome& outcome);

    QPointer<TrashViewModel> model_;
    std::function<void()> onClose_;
    Environment environment_;
    TrashItemListModel* rows_ = nullptr;

    QLabel* count_ = nullptr;
    QStackedWidget* phase_ = nullptr;
    std::map<Page, QWidget*> pages_;
    std::string failedMessage_;
    QCheckBox* selectAll_ = nullptr;
    QLabel* summary_ = nullptr;
    QListView* list_ = nullptr;
    QWidget* outcomeRow_ = nullptr;
    QLabel* outcome_ = nullptr;
    QWidget* problemRow_ = nullptr;
    QLabel* problem_ = nullptr;
    QWidget* revealProblemRow_ = nullptr;
    QLabel* revealProblem_ = nullptr;
    QPushButton* reveal_ = nullptr;
    QPushButton* done_ = nullptr;
    QPushButton* delete_ = nullptr;
    ActivitySpinner* spinner_ = nullptr;
    QPointer<QMessageBox> confirmation_;
    bool appeared_ = false;
    bool closed_ = false;
};

}  // namespace brackwyn
