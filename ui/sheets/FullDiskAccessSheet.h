#pragma once

// The sheet of the folders a scan could not read: how many there are, each
// of them with its owner, and what Linux allows about them.
//
// Linux has no permission an application could be given to read other
// people's folders: a folder opens by its owner's and group's permissions
// alone, so what another user or the system keeps closed stays closed to
// this person and to Brackwyn alike. The sheet says so, and its actions are
// the ones that exist: show a folder in the file manager, scan again (after
// an administrator changed something), and, only inside a Flatpak sandbox
// that keeps the host's files out, the one command that lets Brackwyn see
// them. What the folders hold is part of the hidden space.
//
// It lists every such folder in a list that scrolls, the person's own
// first (the help the sheet gives opens only those), and can be made wider
// and taller; the size given is kept for the run.
//
// The window raises it from the unreadable-folders banner and from the
// explorer's check before a first scan of this computer ("suppressFDASheet"
// still silences that check). It owns no model: the folders arrive through
// a loading function called once, when the sheet is first shown; the
// actions are plain functions. Closing it runs nothing.

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace brackwyn {

class FullDiskAccessSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* suppressSheetKey = "suppressFDASheet";
    static constexpr int sheetWidth = 480;
    // The list's height on the lowest screen: a few folders to scroll.
    static constexpr int leastListHeight = 120;

    struct Folder {
        std::string path;                  // raw bytes
        std::optional<std::string> owner;  // none when the folder can't be examined
        bool isYours = false;              // owned by this person's account
        friend bool operator==(const Folder&, const Folder&) = default;
    };

    // What the sheet shows: a pure function of its inputs.
    struct Content {
        QString title;
        QString message;
        struct Row {
            QString path;   // shortened with "~"
            QString owner;  // "Owned by root", or empty
            friend bool operator==(const Row&, const Row&) = default;
        };
        std::vector<Row> rows;
        std::optional<QString> moreLine;
        // What can be done about the permission here.
        QString permissionText;
        // The command to run, inside a Flatpak that keeps the host's files
        // out; nothing elsewhere.
        std::optional<QString> command;
        friend bool operator==(const Content&, const Content&) = default;
    };
    // `count` is every folder skipped for lack of permission; `folders`
    // those known of them, in order (the person's own first), each a row.
    // `home` shortens paths. With `hiddenSpace` the map has Hidden Space,
    // where what the folders hold is counted; a folder's or a volume's map
    // has none and leaves it out. `listed`: the folders are listed beside
    // the text (the sheet), which then speaks of those listed; without a
    // list (the Permissions tab) it speaks of some of them.
    static Content content(std::int64_t count, const std::vector<Folder>& folders,
                           const std::optional<std::string>& command, const std::optional<std::string>& home,
                           bool hiddenSpace, bool listed = true);

    using Load = std::function<void(std::function<void(std::vector<Folder>)>)>;
    struct Actions {
        // Scans the displayed map's target again; the sheet closes first.
        std::function<void()> rescan;
        // Shows the folder in the file manager; the sheet stays.
        std::function<void(const std::string& path)> reveal;
        // Puts the command on the clipboard.
        std::function<void(const QString& text)> copy;
    };

    FullDiskAccessSheet(std::int64_t count, Load load, std::optional<std::string> command, Actions actions,
                        std::optional<std::string> home, bool hiddenSpace, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QLabel* permissionLabel() const { return permission_; }
    QPushButton* rescanButton() const { return rescan_; }
    QPushButton* doneButton() const { return done_; }
    // Null outside a Flatpak that keeps the host's files out.
    QPushButton* copyButton() const { return copy_; }
    // The scrolling list of the folders.
    QScrollArea* folderList() const { return scroll_; }
    // The "Show in Files" buttons of the listed folders, in order.
    std::vector<QPushButton*> revealButtons() const;
    const Content& shownContent() const { return content_; }
    int loadCount() const { return loadCount_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showFolders(std::vector<Folder> folders);
    // Gives the sheet the height its lines need at its width: wrapped texts
    // grow downwards, and a dialog sized from its plain size hint would
    // squeeze the rows that arrive later over one another. The list takes
    // what is left within the screen and scrolls.
    void fitHeight();
    // The size the sheet's content asks for: every folder listed.
    QSize wantedSize();

    std::int64_t count_;
    Load load_;
    std::optional<std::string> command_;
    Actions actions_;
    std::optional<std::string> home_;
    bool hiddenSpace_;
    Content content_;
    int loadCount_ = 0;
    QLabel* title_;
    QLabel* message_;
    QLabel* permission_;
    QVBoxLayout* list_;
    QScrollArea* scroll_;
    QPushButton* copy_ = nullptr;
    QPushButton* rescan_;
    QPushButton* done_;
};

}  // namespace brackwyn
