#pragma once

// The review sheet's list: one QListView row per entry of the sheet model's
// current list (feed pages, the review's items or the filter result) plus
// the paging tail as the last row, drawn by a painting delegate rather than
// a widget per row. Rows are checkable through Qt::CheckStateRole (a click
// or Space toggles), disabled while the model locks them.

#include "screens/review/StageReviewSheetModel.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <vector>

namespace brackwyn {

class ReviewListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { itemRole = Qt::UserRole + 1, globalIndexRole, isTailRole, tailIdentityRole };

    explicit ReviewListModel(StageReviewSheetModel& sheet, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The row of the tail, or -1.
    int tailRow() const;
    const StageReview::Item* itemAt(int row) const;

private:
    void sync(bool appended);

    StageReviewSheetModel& sheet_;
    std::int64_t shownEntries_ = 0;
    bool shownTail_ = false;
};

// The list view of the sheet. A row's check box changes nothing about any
// row's size, yet the stock list view answers every change of an item's
// data by laying all rows out again, a whole frame at a million rows: a
// change of the check state alone only repaints the row.
class ReviewListView final : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
    void paintEvent(QPaintEvent* event) override;
};

// One review row: checkbox, category or folder symbol, name (elided in the
// middle), category and folder, the rule's evidence or action, its risks on
// at most two lines, and at the right the size and the tier. The tail row
// is its text centred.
class ReviewRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Where a row draws each of its parts, and the texts as drawn there.
    struct Layout {
        QRect checkbox;
        QRect icon;
        QRect name;
        QRect location;
        QRect evidence;
        // One rectangle per line of the risks; none without risks.
        std::vector<QRect> risks;
        QRect size;
        QRect tier;
        QString nameText;
        QString locationText;
        QString evidenceText;
        QStringList riskLines;
        QString sizeText;
        QString tierText;
    };

    explicit ReviewRowDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The parts of the row for `item` drawn in `row`.
    static Layout layout(const QRect& row, const StageReview::Item& item);
    // The height of every row, the tail's too: a row with all its lines,
    // the risks on two, and a margin above and below.
    static int rowHeight();

    // The tier texts of a row ("Tier A · known" …) and their colours.
    static QString tierText(CleanupTier tier);
    static QColor tierTextColor(CleanupTier tier);

private:
    const QPixmap& symbol(std::string_view name, const QColor& color, qreal ratio) const;
    mutable QHash<QString, QPixmap> symbols_;
};

}  // namespace brackwyn
