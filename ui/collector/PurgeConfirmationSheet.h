#pragma once

// The cleanup confirmation sheet: a window-modal dialog that draws its
// model (collector/PurgeConfirmationSheetModel) and passes the person's
// presses back to it. It lists what is about to go in a virtualised list,
// offers the choice between the Trash and deleting at once, asks for the
// owner's authentication, and while the presenter's run goes shows its
// progress and the offer to stop it.
//
// Keys: Escape and the close button act as "Cancel" while the cancel button
// holds the cancel key, and do nothing while the run goes (the run closes
// the sheet). Return confirms only in the Trash mode. Closing the sheet in
// any way dismisses the model, so an answer of the authentication agent
// that arrives afterwards confirms nothing.

#include "collector/PurgeConfirmationSheetModel.h"

#include <QAbstractListModel>
#include <QColor>
#include <QDialog>
#include <QStyledItemDelegate>

#include <cstdint>
#include <memory>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;

namespace brackwyn {

// The rows of the item list over the model's rows: the name as text, the
// folder that holds the item, the size text, the path as tooltip, and the
// item for the delegate.
class PurgeItemListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { sizeTextRole = Qt::UserRole + 1, isFolderRole, isAppRole, tintRole, locationRole };

    explicit PurgeItemListModel(QObject* parent = nullptr);
    // Each row's size, with what removing it frees where hard links make
    // that differ (`frees` by row; shorter: nothing for the rest).
    void setRows(const std::vector<DiskNode>& rows, const std::vector<std::optional<std::int64_t>>& frees = {});
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Row {
        QString name;
        QString path;
        // The folder that holds it.
        QString location;
        QString size;
        bool isFolder = false;
        bool isApp = false;
        QColor tint;
    };
    std::vector<Row> rows_;
};

// One row: the icon (an application's own, else a folder or a document in
// the node's chart colour), the name over the folder that holds it, both
// elided in the middle, the size at the right.
class PurgeItemDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class PurgeConfirmationSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 480;
    static constexpr int listHeight = 160;
    // The list on the lowest screen: two rows to scroll.
    static constexpr int leastListHeight = 80;
    // The widest the sheet grows over a large window.
    static constexpr int widestWidth = 720;

    // The sheet owns its model.
    PurgeConfirmationSheet(std::unique_ptr<PurgeConfirmationSheetModel> model, QWidget* parent = nullptr);
    ~PurgeConfirmationSheet() override;

    PurgeConfirmationSheetModel& model() const { return *model_; }

    // The parts tests and the presenter look at.
    QLabel* titleLabel() const { return title_; }
    QLabel* summaryLabel() const { return summary_; }
    QWidget* modeControl() const { return modeControl_; }
    QPushButton* modeButton(PurgeMode mode) const;
    QLabel* explanationLabel() const { return explanation_; }
    QWidget* reviewRow() const { return reviewRow_; }
    QWidget* noteRow() const { return noteRow_; }
    QListView* list() const { return list_; }
    QWidget* problemRow() const { return problemRow_; }
    QLabel* problemLabel() const { return problem_; }
    QWidget* progressSection() const { return progressSection_; }
    QLabel* preparingLabel() const { return preparing_; }
    QProgressBar* progressBar() const { return bar_; }
    QLabel* countLabel() const { return count_; }
    QLabel* stoppingLabel() const { return stopping_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }
    QProgressBar* spinner() const { return spinner_; }
    // The header symbol's name as drawn now.
    const std::string& headerSymbol() const { return headerSymbol_; }

    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void growToFit();
    void refresh();
    void fitHeight();

    std::unique_ptr<PurgeConfirmationSheetModel> model_;
    PurgeItemListModel* rows_ = nullptr;
    QLabel* header_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* summary_ = nullptr;
    QWidget* modeControl_ = nullptr;
    QButtonGroup* modes_ = nullptr;
    QLabel* explanation_ = nullptr;
    QWidget* reviewRow_ = nullptr;
    QWidget* noteRow_ = nullptr;
    QListView* list_ = nullptr;
    QWidget* problemRow_ = nullptr;
    QLabel* problem_ = nullptr;
    QWidget* progressSection_ = nullptr;
    QLabel* preparing_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* stopping_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    std::string headerSymbol_;
    bool appeared_ = false;
};

}  // namespace brackwyn
