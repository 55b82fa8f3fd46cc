#include "ui/sheets/FullDiskAccessSheet.h"

#include "config/Formatting.h"
#include "removal/CleanupFailure.h"
#include "ui/kit/ScreenFit.h"
#include "ui/kit/ScrollColumn.h"
#include "ui/kit/SheetFrame.h"
#include "ui/kit/StyleSheetColor.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/sheets/ScanProgressView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace brackwyn {


FullDiskAccessSheet::Content FullDiskAccessSheet::content(std::int64_t count, const std::vector<Folder>& folders,
                                                          const std::optional<std::string>& command,
                                                          const std::optional<std::string>& home, bool hiddenSpace,
                                                          bool listed)
{
    Content c;
    c.title = QStringLiteral("Folders Brackwyn Couldn't Read");
    const bool one = count == 1;
    c.message = displayText(USNumberFormat::format(count)) + (one ? QStringLiteral(" folder") : QStringLiteral(" folders")) +
                QStringLiteral(" couldn't be read with your account's permissions. ");
    // Said only when the owners show it: a folder of one's own can be closed
    // to oneself too.
    const bool allOthers = !folders.empty() && std::all_of(folders.begin(), folders.end(), [](const Folder& f) {
        return f.owner && !f.isYours;
    });
    if (allOthers && static_cast<std::int64_t>(folders.size()) >= count)
        c.message += one ? QStringLiteral("It belongs to another user or to the system. ")
                         : QStringLiteral("They belong to other users or to the system. ");
    if (hiddenSpace)
        c.message += one ? QStringLiteral("What it holds is counted in Hidden Space.")
                         : QStringLiteral("What they hold is counted in Hidden Space.");
    else
        c.message += one ? QStringLiteral("What it holds isn't counted in this map.")
                         : QStringLiteral("What they hold isn't counted in this map.");

    const std::size_t shown = folders.size();
    for (std::size_t i = 0; i < shown; ++i)
        c.rows.push_back({ScanProgressText::displayPath(folders[i].path, home),
                          folders[i].owner ? QStringLiteral("Owned by ") + displayText(*folders[i].owner) : QString()});
    if (count > static_cast<std::int64_t>(shown))
        c.moreLine = QStringLiteral("and ") + displayText(USNumberFormat::format(count - static_cast<std::int64_t>(shown))) +
                     QStringLiteral(" more");

    if (command) {
        c.permissionText = QStringLiteral("Brackwyn runs in a Flatpak sandbox that keeps the files of this computer "
                                          "out. To let it read them, run this command in a terminal, then open "
                                          "Brackwyn again and scan:");
        c.command = displayText(*command);
    } else {
        // A folder of one's own opens as the removal says of one in its way;
        // another's opens only as its owner allows. Where more folders are
        // closed than were read, the owners of the rest are unknown: what is
        // said holds for the first ones, those read (and listed).
        // Where a list stands beside the text those are the first ones
        // listed; without one, some of them.
        const auto read = static_cast<std::int64_t>(folders.size());
        const auto yours = std::count_if(folders.begin(), folders.end(), [](const Folder& f) { return f.isYours; });
        const bool allRead = read >= count;
        const QString readCount = displayText(USNumberFormat::format(read));
        const QString first = listed ? (read == 1 ? QStringLiteral("the first one") : QStringLiteral("the first ") + readCount)
                                     : (read == 1 ? QStringLiteral("one of them") : readCount + QStringLiteral(" of them"));
        const QString firstTitle = first.front().toUpper() + first.mid(1);
        if (yours > 0 && yours == read) {
            const bool it = allRead ? one : read == 1;
            c.permissionText = (allRead ? (one ? QStringLiteral("It's yours: ") : QStringLiteral("They're yours: "))
                                        : firstTitle + (it ? QStringLiteral(" is yours: ") : QStringLiteral(" are yours: "))) +
                               displayText(CleanupFailure::openOwnFolderHow(it ? "it" : "them")) +
                               QStringLiteral(", then scan again.");
        } else if (yours > 0) {
            c.permissionText = (allRead   ? QStringLiteral("Those that are yours you can open: ")
                                : listed ? QStringLiteral("Of ") + first +
                                               QStringLiteral(", those that are yours you can open: ")
                                         : QStringLiteral("Those of them that are yours you can open: ")) +
                               displayText(CleanupFailure::openOwnFolderHow("them")) +
                               QStringLiteral(", then scan again. Linux opens the others") +
                               (allRead || !listed ? QString() : QStringLiteral(" among them")) +
                               QStringLiteral(" only to the accounts their owners allow, and to the administrator: "
                                              "there is no permission to give Brackwyn for them.");
        } else if (allRead || read > 0) {
            c.permissionText = QStringLiteral("There is no permission to give Brackwyn for ") +
                               (allRead ? QStringLiteral("these folders") : first) +
                               QStringLiteral(": Linux opens a folder only to the accounts its owner allows, and to "
                                              "the administrator.");
        }
        // Until their owners are known nothing is said about them.
    }
    return c;
}

FullDiskAccessSheet::FullDiskAccessSheet(std::int64_t count, Load load, std::optional<std::string> command,
                                         Actions actions, std::optional<std::string> home, bool hiddenSpace,
                                         QWidget* parent)
    : QDialog(parent),
      count_(count),
      load_(std::move(load)),
      command_(std::move(command)),
      actions_(std::move(actions)),
      home_(std::move(home)),
      hiddenSpace_(hiddenSpace)
{
    content_ = content(count_, {}, command_, home_, hiddenSpace_);
    setObjectName(QStringLiteral("fullDiskAccess.sheet"));
    setWindowTitle(content_.title);
    setMinimumWidth(sheetWidth);
    resize(sheetWidth, height());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 28, 32, 24);
    column->setSpacing(16);

    auto* symbol = new QLabel(this);
    symbol->setPixmap(Symbols::pixmap("lock.shield.fill", 44, ThemeColors::accent(), devicePixelRatioF()));
    column->addWidget(symbol, 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    title_ = plainLabel(content_.title, textFont(TextStyle::title2, QFont::DemiBold), ThemeColors::textPrimary(), this);
    title_->setAlignment(Qt::AlignHCenter);
    texts->addWidget(title_);
    message_ = plainLabel(content_.message, textFont(TextStyle::body), ThemeColors::textSecondary(), this);
    message_->setObjectName(QStringLiteral("fullDiskAccess.message"));
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignHCenter);
    texts->addLayout(centredRow(message_, 420));
    column->addLayout(texts);

    // The folders, filled in when they have been read; they scroll.
    auto* listHost = new QWidget;
    listHost->setObjectName(QStringLiteral("fullDiskAccess.folders"));
    list_ = new QVBoxLayout(listHost);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(6);
    list_->addStretch(1);
    scroll_ = scrollColumn(listHost, QStringLiteral("fullDiskAccess.list"), this, ColumnHint::wholeBody);
    scroll_->setMinimumHeight(0);
    column->addWidget(scroll_, 1);

    permission_ = plainLabel(content_.permissionText, textFont(TextStyle::callout), ThemeColors::textSecondary(), this);
    permission_->setObjectName(QStringLiteral("fullDiskAccess.permission"));
    permission_->setWordWrap(true);
    permission_->setVisible(!content_.permissionText.isEmpty());
    column->addWidget(permission_);
    if (content_.command) {
        auto* commandRow = new QHBoxLayout;
        commandRow->setSpacing(8);
        QLabel* commandText =
            plainLabel(*content_.command, monospacedFont(textFont(TextStyle::caption)), ThemeColors::textPrimary(), this);
        commandText->setObjectName(QStringLiteral("fullDiskAccess.command"));
        commandText->setWordWrap(true);
        commandText->setTextInteractionFlags(Qt::TextSelectableByMouse);
        commandRow->addWidget(commandText, 1);
        copy_ = new QPushButton(QStringLiteral("Copy Command"), this);
        copy_->setObjectName(QStringLiteral("fullDiskAccess.copyCommand"));
        copy_->setAutoDefault(false);
        connect(copy_, &QPushButton::clicked, this, [this] {
            if (actions_.copy && content_.command) actions_.copy(*content_.command);
        });
        commandRow->addWidget(copy_, 0, Qt::AlignTop);
        column->addLayout(commandRow);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    rescan_ = new QPushButton(QStringLiteral("Scan Again"), this);
    rescan_->setObjectName(QStringLiteral("fullDiskAccess.rescan"));
    rescan_->setAutoDefault(false);
    done_ = new QPushButton(QStringLiteral("Done"), this);
    done_->setObjectName(QStringLiteral("fullDiskAccess.done"));
    done_->setDefault(true);
    done_->setStyleSheet(ThemeColors::prominentButtonStyleSheet(6, QStringLiteral("4px 14px")));
    buttons->addWidget(rescan_);
    buttons->addWidget(done_);
    column->addLayout(buttons);

    connect(rescan_, &QPushButton::clicked, this, [this] {
        // Closed first: the scan's progress shows in the window.
        const std::function<void()> rescan = actions_.rescan;
        accept();
        if (rescan) rescan();
    });
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    // Over a larger window it opens larger, as far as its folders need, and
    // keeps a size the person gives it.
    if (parent)
        SheetGrowth::growWith(*this, *parent->window(), QSize(sheetWidth, 0), QStringLiteral("unreadableFolders"),
                              [this] { return wantedSize(); });
    fitHeight();
}

QSize FullDiskAccessSheet::wantedSize()
{
    // The list's rows may have come since the sheet's layout last asked
    // the list its size: asked again now.
    scroll_->updateGeometry();
    QLayout* column = layout();
    column->invalidate();
    column->activate();
    const int others = (column->hasHeightForWidth() ? column->totalHeightForWidth(width())
                                                    : column->totalSizeHint().height()) -
                       scroll_->sizeHint().height();
    const QSize list = scroll_->sizeHint();
    return {std::max(sheetWidth, list.width() + 64), others + list.height()};
}

void FullDiskAccessSheet::fitHeight()
{
    // Everything but the list at its full height; the list within what is
    // left on the screen, at least a few of its rows.
    const QSize wanted = wantedSize();
    const int most = ScreenFit::roomFor(*this).height();
    const int least = std::min(wanted.height(), wanted.height() - scroll_->sizeHint().height() + leastListHeight);
    // Over a window it opens as large as the folders need there, as a
    // growing sheet does (unless the person resized it); alone, as high as
    // they need within the screen.
    if (parentWidget()) SheetGrowth::regrow(*this);
    setMinimumHeight(std::min(least, most));
    if (!parentWidget() && height() < std::min(wanted.height(), most)) resize(width(), std::min(wanted.height(), most));
}

std::vector<QPushButton*> FullDiskAccessSheet::revealButtons() const
{
    std::vector<QPushButton*> buttons;
    for (int i = 0; i < list_->count(); ++i)
        if (QLayout* row = list_->itemAt(i)->layout())
            for (int j = 0; j < row->count(); ++j)
                if (auto* button = qobject_cast<QPushButton*>(row->itemAt(j)->widget())) buttons.push_back(button);
    return buttons;
}

void FullDiskAccessSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Once per presentation.
    if (loadCount_ > 0 || !load_) return;
    ++loadCount_;
    QPointer<FullDiskAccessSheet> guard(this);
    load_([guard](std::vector<Folder> folders) {
        if (guard) guard->showFolders(std::move(folders));
    });
}

void FullDiskAccessSheet::showFolders(std::vector<Folder> folders)
{
    content_ = content(count_, folders, command_, home_, hiddenSpace_);
    message_->setText(content_.message);
    permission_->setText(content_.permissionText);
    permission_->setVisible(!content_.permissionText.isEmpty());
    QWidget* host = list_->parentWidget();
    for (std::size_t i = 0; i < content_.rows.size(); ++i) {
        const Content::Row& shown = content_.rows[i];
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* path = new MiddleElidedLabel;
        path->setObjectName(QStringLiteral("fullDiskAccess.path"));
        path->setFont(monospacedFont(textFont(TextStyle::caption)));
        setTextColor(path, ThemeColors::textPrimary());
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        path->setFullText(shown.path);
        texts->addWidget(path);
        if (!shown.owner.isEmpty()) {
            QLabel* owner = plainLabel(shown.owner, textFont(TextStyle::caption), ThemeColors::textSecondary(), host);
            owner->setObjectName(QStringLiteral("fullDiskAccess.owner"));
            texts->addWidget(owner);
        }
        row->addLayout(texts, 1);
        auto* reveal = new QPushButton(QStringLiteral("Show in Files"), host);
        reveal->setObjectName(QStringLiteral("fullDiskAccess.reveal"));
        reveal->setAutoDefault(false);
        reveal->setFont(textFont(TextStyle::footnote));
        connect(reveal, &QPushButton::clicked, this, [this, target = folders[i].path] {
            if (actions_.reveal) actions_.reveal(target);
        });
        row->addWidget(reveal, 0, Qt::AlignVCenter);
        list_->insertLayout(list_->count() - 1, row);
    }
    if (content_.moreLine) {
        QLabel* more = plainLabel(*content_.moreLine, textFont(TextStyle::caption), ThemeColors::textTertiary(), host);
        more->setObjectName(QStringLiteral("fullDiskAccess.more"));
        list_->insertWidget(list_->count() - 1, more);
    }
    // A layout shows the widgets added to a visible sheet only on a later
    // turn of the event loop; shown now, they count in the height at once.
    for (QWidget* child : host->findChildren<QWidget*>()) child->setVisible(true);
    fitHeight();
}

}  // namespace brackwyn

#include "moc_FullDiskAccessSheet.cpp"
