#pragma once

// The two sheets that explain the map's synthetic tiles, and the header and
// rows they share.
//
// - SyntheticSheetHeader: a round badge with the tile's symbol, the title
//   (at most two lines), its size, and "Done".
// - SizeBarRow, InfoRow, SumRow: the Hidden Space sheet's rows: a titled
//   size with a proportional bar, a titled value, one line of the
//   equation "used − scanned = hidden".
// - HiddenSpaceDetailSheet: where the space the volume counts as used but
//   no scanned folder accounts for goes (deleted files still held open,
//   swap files, the file system's own records), the folders other file
//   systems cover, which folders could not be read, the reserve that is not
//   part of it, and the equation. It explains; nothing in it removes
//   anything.
// - FoldedItemsSheet: the items folded into one "smaller items" tile,
//   largest first with a share bar each, and what can be done with one of
//   them (open a folder in the map, preview a file, show, copy, stage, ask
//   the assistant).
//
// Neither sheet holds a model. Each gets its data through a loading
// function it calls once per presentation, when it is first shown; the
// answer arrives on the main thread and is dropped when the sheet has gone
// by then. Their behaviour comes as plain actions. "Done" is the dialog's
// reject: Escape and the title bar's close button run the same close
// action, also while the figures are still being measured. Everything
// here runs on the main thread.

#include "model/DiskNode.h"
#include "platform/System.h"
#include "scan/engine/HiddenSpace.h"
#include "scan/tree/TreeProjector.h"
#include "ui/nodes/NodeActions.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QString>
#include <QStyledItemDelegate>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace brackwyn {

class LineLimitedLabel;

// --- header and rows ---------------------------------------------------------------------

class SyntheticSheetHeader : public QWidget {
    Q_OBJECT
public:
    SyntheticSheetHeader(std::string symbol, QString title, std::int64_t size, std::function<void()> onClose,
                         QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSize(std::int64_t size);
    LineLimitedLabel* titleLabel() const { return title_; }
    QLabel* sizeLabel() const { return size_; }
    QPushButton* doneButton() const { return done_; }

private:
    LineLimitedLabel* title_;
    QLabel* size_;
    QPushButton* done_;
};

class SizeBarRow : public QWidget {
    Q_OBJECT
public:
    SizeBarRow(QString title, QString detail, std::int64_t bytes, double fraction, QWidget* parent = nullptr);

    // The fill of a track `trackWidth` wide: nothing below 0 or for a value
    // that is no number, all of it from 1 on, the share in between; never
    // narrower than a 3-point sliver, even on a narrower track.
    static double fillWidth(double trackWidth, double fraction);

    const QString& title() const { return title_; }
    double fraction() const { return fraction_; }
    QWidget* bar() const { return bar_; }
    QLabel* sizeLabel() const { return size_; }

private:
    QString title_;
    double fraction_;
    QWidget* bar_;
    QLabel* size_;
};

class InfoRow : public QWidget {
    Q_OBJECT
public:
    InfoRow(QString title, QString detail, QString trailing, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    QLabel* trailingLabel() const { return trailing_; }
    QLabel* detailLabel() const { return detail_; }

private:
    QString title_;
    QLabel* trailing_;
    QLabel* detail_;
};

class SumRow : public QWidget {
    Q_OBJECT
public:
    SumRow(QString title, QString value, bool isTotal, QWidget* parent = nullptr);

    bool isTotal() const { return isTotal_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* valueLabel() const { return value_; }

private:
    bool isTotal_;
    QLabel* title_;
    QLabel* value_;
};

// --- Hidden Space ---------------------------------------------------------------------------

// What the Hidden Space sheet shows of a measured detail: a pure function
// of the figures, the permission and the home folder, which the sheet only
// draws.
struct HiddenSpaceContent {
    struct Bar {
        QString title;
        QString detail;
        std::int64_t bytes = 0;
        double fraction = 0;
        friend bool operator==(const Bar&, const Bar&) = default;
    };
    struct Info {
        QString title;
        QString detail;
        QString trailing;
        friend bool operator==(const Info&, const Info&) = default;
    };
    struct Sum {
        QString title;
        QString value;
        bool isTotal = false;
        friend bool operator==(const Sum&, const Sum&) = default;
    };

    // "WHERE IT GOES": the parts of the hidden space that can be named,
    // each only when it holds at least 1 byte; empty when none does.
    std::vector<Bar> whereItGoes;
    // Folders with another file system mounted over them: shown when not
    // empty.
    std::optional<QString> coveredExplanation;
    std::vector<QString> coveredMountPoints;
    std::optional<QString> coveredMore;
    // The folders the scan could not open: shown when
    // `unreadableExplanation` is.
    std::optional<QString> unreadableExplanation;
    std::vector<QString> unreadablePaths;
    std::optional<QString> moreLine;
    // Only where access can be granted at all (inside a Flatpak that keeps
    // the host's files out).
    bool showsAllowButton = false;
    // Free space that is not part of the hidden space: the reserve.
    std::vector<Info> notCounted;
    // The equation, always three lines.
    std::vector<Sum> sum;

    static QString whereItGoesTitle();
    static QString coveredTitle();
    static QString unreadableTitle();
    static QString notCountedTitle();
    static QString allowButtonText();
    // The hidden bytes: occupied − represented (zero or below allowed).
    static std::int64_t hidden(const HiddenSpaceBreakdown& breakdown);
    // A path as shown: the home folder itself as "~", a path inside it
    // from "~/", anything else (a sibling whose name extends the home
    // folder's, or every path when the home folder is unknown) unchanged.
    // Compared as bytes, decoded only for display.
    static QString shortenedPath(std::string_view path, const std::optional<std::string>& home);

    // `offersAccess`: the window has a way to let Brackwyn read more.
    static HiddenSpaceContent make(const HiddenSpaceDetail& detail, bool offersAccess,
                                   const std::optional<std::string>& home);
};

class HiddenSpaceDetailSheet : public QDialog {
    Q_OBJECT
public:
    // Asks for the figures and later calls the completion once, on the main
    // thread, with them or with nothing.
    using Load = std::function<void(std::function<void(std::optional<HiddenSpaceDetail>)>)>;

    enum class State {
        loading,
        shown,
        // The load answered nothing: a neutral line instead of a spinner
        // that would claim work still going on.
        unmeasured,
    };

    static constexpr int sheetWidth = 460;
    static constexpr int maxBodyHeight = 420;
    // What the figures keep on the lowest screen: a few lines to scroll.
    static constexpr int leastBodyHeight = 90;

    // `home` shortens the unreadable paths; the user database's home
    // folder by default, never the environment's. `hasFullDiskAccess`
    // false shows the way to more access, which `onAllowFullDiskAccess`
    // takes; the window passes true where there is no such way.
    HiddenSpaceDetailSheet(DiskNode node, Load load, bool hasFullDiskAccess, std::function<void()> onAllowFullDiskAccess,
                           std::function<void()> onClose, QWidget* parent = nullptr,
                           const std::optional<std::string>& home = platform::userDatabaseHomePath());
    ~HiddenSpaceDetailSheet() override;

    // The permission as the window reads it now: block C's wording and its
    // button follow without measuring again.
    void setHasFullDiskAccess(bool value);
    bool hasFullDiskAccess() const { return hasFullDiskAccess_; }

    State state() const { return state_; }
    const std::optional<HiddenSpaceDetail>& detail() const { return detail_; }
    // How many times the load was asked for.
    int loadCount() const { return loadCount_; }
    SyntheticSheetHeader* header() const { return header_; }
    // The scroll area of the figures; null while not shown.
    QScrollArea* body() const { return body_; }

    static QString measuringText();
    static QString unmeasuredText();
    static QString explanationText();

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void loaded(std::optional<HiddenSpaceDetail> detail);
    void rebuildBody();
    void fitHeight();

    DiskNode node_;
    Load load_;
    bool hasFullDiskAccess_;
    std::function<void()> onAllowFullDiskAccess_;
    std::function<void()> onClose_;
    std::optional<std::string> home_;
    std::optional<HiddenSpaceDetail> detail_;
    State state_ = State::loading;
    int loadCount_ = 0;
    SyntheticSheetHeader* header_;
    QVBoxLayout* column_;
    QWidget* bodySlot_ = nullptr;
    QScrollArea* body_ = nullptr;
    int bodyHeight_ = 0;
};

// --- folded items -----------------------------------------------------------------------------

namespace FoldedItemsText {
// "1,234 smaller items in Logs", "1 smaller item in Logs".
QString title(std::int64_t totalCount, std::string_view folderName);
// "Showing the largest 1,000 of 1,500." when fewer are listed than the tile
// holds; nothing otherwise.
std::optional<QString> note(std::int64_t listed, std::int64_t totalCount);
QString explanation();
QString staleText();
}  // namespace FoldedItemsText

// The list of one presentation: its items, largest first, and the shares
// of their bars against the first.
class FoldedItemsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { sizeTextRole = Qt::UserRole + 1, fractionRole, isDirectoryRole, idRole };

    explicit FoldedItemsModel(std::vector<DiskNode> items, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const std::vector<DiskNode>& items() const { return items_; }
    // Size ÷ the first item's size, that size raised to 1 when smaller (an
    // empty list or a largest item of 0 bytes never divides by zero).
    double fraction(int row) const;

private:
    std::vector<DiskNode> items_;
    double largest_ = 1;
};

// One row: the kind's symbol, the name cut in the middle, the share bar
// and the size.
class FoldedItemRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 30;
    static constexpr double barWidth = 70;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The bar's fill for a share: 2 points below 0 (or no number), the
    // whole 70 from 1 on, else the share of 70 but at least 2.
    static double fillWidth(double fraction);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class FoldedItemsSheet : public QDialog {
    Q_OBJECT
public:
    using Load = std::function<void(std::function<void(std::optional<FoldedItems>)>)>;
    // Closes the sheet and runs the action once it has gone; an empty
    // action only closes it.
    using CloseThen = std::function<void(std::function<void()>)>;

    enum class State { loading, listed, stale };

    static constexpr int sheetWidth = 520;
    static constexpr int maxListHeight = 360;
    // Three rows to scroll on the lowest screen.
    static constexpr int leastListHeight = 3 * FoldedItemRowDelegate::rowHeight + 12;

    FoldedItemsSheet(DiskNode node, Load load, NodeActions actions, CloseThen closeThen, QWidget* parent = nullptr);
    ~FoldedItemsSheet() override;

    // min(count × 30 + 12, 360).
    static int listHeight(std::int64_t count);

    State state() const;
    const std::optional<FoldedItems>& folded() const { return folded_; }
    bool isLoaded() const { return isLoaded_; }
    int loadCount() const { return loadCount_; }
    SyntheticSheetHeader* header() const { return header_; }
    // The list while items are listed; null otherwise.
    QListView* list() const { return list_; }
    FoldedItemsModel* model() const { return model_; }
    // The "Showing the largest" note; null when none shows.
    QLabel* noteLabel() const { return note_; }
    // The selected row's identifier.
    std::optional<std::string> selection() const;

    // The item's default action through closeThen: a browsable folder is
    // opened in the map, anything else previewed.
    void activate(const DiskNode& item);
    // Double click: the row's item, when there is one.
    void activateRow(int row);
    // Return: the selected item's default action; false (not handled) with
    // no selection or when no listed item has the selected identifier.
    bool activateSelection();
    // The row's context menu, built afresh (the caller owns it).
    std::unique_ptr<QMenu> contextMenu(int row);

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loaded(std::optional<FoldedItems> folded);
    void rebuildBody();
    void fitHeight();
    const DiskNode* itemWithID(const std::string& id) const;

    DiskNode node_;
    Load load_;
    NodeActions actions_;
    CloseThen closeThen_;
    std::optional<FoldedItems> folded_;
    bool isLoaded_ = false;
    int loadCount_ = 0;
    SyntheticSheetHeader* header_;
    QVBoxLayout* column_;
    QWidget* bodySlot_ = nullptr;
    QListView* list_ = nullptr;
    FoldedItemsModel* model_ = nullptr;
    QLabel* note_ = nullptr;
};

}  // namespace brackwyn
