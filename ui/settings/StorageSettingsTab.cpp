#include "ui/settings/StorageSettingsTab.h"

#include "ui/kit/WindowTitles.h"
#include "ui/kit/ActivitySpinner.h"
#include "ui/kit/AnchoredPopover.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/settings/SettingsForm.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace brackwyn {

// --- the info button ---------------------------------------------------------

StorageInfoButton::StorageInfoButton(QString title, QString explanation, std::optional<QString> example, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), explanation_(std::move(explanation)), example_(std::move(example))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    button_ = new QToolButton(this);
    button_->setAutoRaise(true);
    button_->setCursor(Qt::PointingHandCursor);
    button_->setIcon(QIcon(Symbols::pixmap("info.circle", 14, ThemeColors::textSecondary(), devicePixelRatioF())));
    setPlainToolTip(button_, QStringLiteral("About ") + title_);
    button_->setAccessibleName(title_ + QStringLiteral(" information"));
    button_->setAccessibleDescription(QStringLiteral("Explains what this data contains and why Brackwyn keeps it"));
    layout->addWidget(button_);
    connect(button_, &QToolButton::clicked, this, &StorageInfoButton::toggle);
}

void StorageInfoButton::toggle()
{
    if (popover_) {
        popover_->close();
        return;
    }
    auto* popover = new AnchoredPopover(button_, {});
    popover->setObjectName(QStringLiteral("settings.storage.info"));
    popover->setFixedWidth(300);
    auto* column = new QVBoxLayout(popover);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    const auto add = [&](const QString& text, const QFont& font, const QColor& color) {
        QLabel* label = plainLabel(text, font, color, popover);
        label->setWordWrap(true);
        column->addWidget(label);
    };
    add(title_, textFont(TextStyle::subheadline, QFont::DemiBold), ThemeColors::textPrimary());
    add(explanation_, textFont(TextStyle::callout), ThemeColors::textSecondary());
    if (example_) add(*example_, textFont(TextStyle::callout), ThemeColors::textPrimary());
    popover_ = popover;
    popover->showBelowAnchor();
}

// --- the tab -----------------------------------------------------------------

StorageSettingsTab::StorageSettingsTab(PersistenceCoordinator& persistence, platform::UserDefaults& defaults,
                                       Environment environment, QWidget* parent)
    : QWidget(parent), model_(persistence, defaults, std::move(environment))
{
    build();
    connect(&model_, &StorageSettingsModel::stateChanged, this, &StorageSettingsTab::showState);
    showState();
}

StorageSettingsTab::Group StorageSettingsTab::addGroup(SettingsForm* form, const QString& header, const QString& rowTitle,
                                                       const QString& caption, const QString& explanation,
                                                       const QString& clearTitle, const QString& identifier)
{
    auto* headerRow = new QWidget;
    auto* headerLayout = new QHBoxLayout(headerRow);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(6);
    headerLayout->addWidget(plainLabel(header, textFont(TextStyle::subheadline, QFont::DemiBold),
                                       ThemeColors::textSecondary(), headerRow));
    headerLayout->addWidget(new StorageInfoButton(header, explanation, std::nullopt, headerRow));
    headerLayout->addStretch();
    SettingsSection* section = form->addSection(headerRow);

    Group group;
    group.rowTitle = rowTitle;
    auto* column = new QWidget;
    column->setToolTip(QStringLiteral("Size is allocated disk space, shown with decimal units (KB, MB, GB)."));
    auto* lines = new QVBoxLayout(column);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(plainLabel(rowTitle, textFont(TextStyle::body), ThemeColors::textPrimary(), column), 1);
    QFont digits = textFont(TextStyle::body);
    group.size = plainLabel({}, digits, ThemeColors::textSecondary(), column);
    group.size->setObjectName(identifier + QStringLiteral(".size"));
    sizeRow->addWidget(group.size);
    lines->addLayout(sizeRow);
    lines->addWidget(captionLabel(caption, column));
    section->addRow(column);

    group.clear = new QPushButton(clearTitle);
    group.clear->setObjectName(identifier);
    auto* buttonRow = new QWidget;
    auto* buttons = new QHBoxLayout(buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    group.clear->setParent(buttonRow);
    group.clear->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(ThemeColors::red().name()));
    buttons->addWidget(group.clear);
    buttons->addStretch();
    section->addRow(buttonRow);
    if (identifier == QLatin1String("settings.storage.clearAdvisorChats")) {
        chatsError_ = captionLabel({}, buttonRow);
        chatsError_->setObjectName(QStringLiteral("settings.storage.chatsError"));
        section->addRow(chatsError_);
    }
    return group;
}

void StorageSettingsTab::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(QStringLiteral("settings.storage"), this);
    layout->addWidget(form);

    SettingsSection* persisted = form->addSection(QStringLiteral("Persisted Scan Data"));
    rememberToggle_ = new QCheckBox(QStringLiteral("Remember the last scan across app launches"));
    rememberToggle_->setObjectName(QStringLiteral("settings.storage.rememberLastScan"));
    rememberToggle_->setToolTip(
        QStringLiteral("When on, Brackwyn reopens the map of This Computer at launch without a new full scan."));
    auto* rememberBlock = new QWidget;
    auto* rememberColumn = new QVBoxLayout(rememberBlock);
    rememberColumn->setContentsMargins(0, 0, 0, 0);
    rememberColumn->setSpacing(4);
    rememberToggle_->setParent(rememberBlock);
    rememberColumn->addWidget(rememberToggle_);
    rememberCaption_ = captionLabel({}, rememberBlock);
    rememberCaption_->setObjectName(QStringLiteral("settings.storage.rememberCaption"));
    rememberColumn->addWidget(rememberCaption_);
    persisted->addRow(rememberBlock);
    bindStoredToggle(
        rememberToggle_, [this] { return model_.persistTree() && model_.rememberLastScan(); }, [this](bool value) { setRemember(value); });

    // The total.
    const QString totalTitle = QStringLiteral("Total Brackwyn Data");
    auto* totalHeader = new QWidget;
    auto* totalHeaderRow = new QHBoxLayout(totalHeader);
    totalHeaderRow->setContentsMargins(0, 0, 0, 0);
    totalHeaderRow->setSpacing(6);
    totalHeaderRow->addWidget(plainLabel(totalTitle, textFont(TextStyle::subheadline, QFont::DemiBold),
                                         ThemeColors::textSecondary(), totalHeader));
    totalHeaderRow->addWidget(new StorageInfoButton(
        totalTitle,
        QStringLiteral("This total adds the allocated disk space used by the saved scan map, scan database, and "
                       "Advisor chats. The total uses the exact byte counts before rounding each displayed size."),
        QStringLiteral("Example: 1 GB map + 100 MB database + 50 MB chats = 1.15 GB total."), totalHeader));
    totalHeaderRow->addStretch();
    SettingsSection* total = form->addSection(totalHeader);
    auto* totalBlock = new QWidget;
    auto* totalColumn = new QVBoxLayout(totalBlock);
    totalColumn->setContentsMargins(0, 0, 0, 0);
    totalColumn->setSpacing(6);
    auto* totalRow = new QHBoxLayout;
    auto* driveIcon = new QLabel(totalBlock);
    driveIcon->setPixmap(Symbols::pixmap("internaldrive", 16, ThemeColors::textPrimary(), devicePixelRatioF()));
    totalRow->addWidget(driveIcon);
    totalRow->addWidget(plainLabel(QStringLiteral("Total listed data"), textFont(TextStyle::body),
                                   ThemeColors::textPrimary(), totalBlock), 1);
    QFont headline = textFont(TextStyle::headline);
    totalSize_ = plainLabel({}, headline, ThemeColors::textPrimary(), totalBlock);
    totalSize_->setObjectName(QStringLiteral("settings.storage.total"));
    totalRow->addWidget(totalSize_);
    totalColumn->addLayout(totalRow);
    totalColumn->addWidget(captionLabel(QStringLiteral("Allocated disk space for the three data groups below. Sizes "
                                                       "use decimal units: 1 KB = 1,000 bytes."),
                                        totalBlock));
    auto* control = new QHBoxLayout;
    progress_ = new QWidget(totalBlock);
    auto* progressRow = new QHBoxLayout(progress_);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->addWidget(new ActivitySpinner(progress_, 12));
    progressLabel_ = plainLabel({}, textFont(TextStyle::caption), ThemeColors::textSecondary(), progress_);
    progressLabel_->setObjectName(QStringLiteral("settings.storage.progress"));
    progressRow->addWidget(progressLabel_);
    control->addWidget(progress_);
    refreshButton_ = new QPushButton(QStringLiteral("Refresh Sizes"), totalBlock);
    refreshButton_->setObjectName(QStringLiteral("settings.storage.refreshSizes"));
    connect(refreshButton_, &QPushButton::clicked, this, [this] { refreshUsage(); });
    control->addWidget(refreshButton_);
    control->addStretch();
    totalColumn->addLayout(control);
    total->addRow(totalBlock);

    saved_ = addGroup(form, QStringLiteral("Saved Scan Map"), QStringLiteral("Saved scan map"),
                      QStringLiteral("The map of This Computer and its temporary or quarantined copies."),
                      QStringLiteral("Contains Brackwyn's compact snapshot of the scanned folder and file layout and "
                                     "their recorded sizes. It does not contain copies of your files. Brackwyn keeps "
                                     "it so the map can reopen at launch without scanning the disk again."),
                      QString::fromUtf8("Clear Saved Scan\u2026"), QStringLiteral("settings.storage.clearScanData"));
    database_ = addGroup(
        form, QString::fromUtf8("Scan Database \u2014 Metadata & History"), QStringLiteral("Scan database"),
        QStringLiteral("Scan history and the metadata Brackwyn needs to manage saved scans."),
        QStringLiteral("Contains scan-history records and the small metadata Brackwyn uses to identify volumes and "
                       "manage saved scans. The metadata is needed for saved-scan management; history records let "
                       "you review earlier scans. Clearing history removes those records while keeping the saved map "
                       "and required metadata."),
        QString::fromUtf8("Clear Scan History\u2026"), QStringLiteral("settings.storage.clearHistory"));
    chats_ = addGroup(form, QStringLiteral("Divo Zoruziv Chats"), QStringLiteral("Advisor chat history"),
                      QStringLiteral("Saved Divo Zoruziv conversations. Clearing chats keeps scan data and history."),
                      QStringLiteral("Contains saved conversation details, messages, summaries, and related Advisor "
                                     "activity. Brackwyn keeps this data so you can reopen previous conversations. "
                                     "Clearing chats removes these conversations without changing the saved scan "
                                     "map or scan history."),
                      QString::fromUtf8("Clear Advisor Chats\u2026"), QStringLiteral("settings.storage.clearAdvisorChats"));

    // The status line.
    statusSection_ = new QWidget;
    auto* statusRow = new QHBoxLayout(statusSection_);
    statusRow->setContentsMargins(4, 0, 4, 0);
    statusRow->setSpacing(6);
    statusIcon_ = new QLabel(statusSection_);
    statusRow->addWidget(statusIcon_, 0, Qt::AlignTop);
    statusText_ = plainLabel({}, textFont(TextStyle::callout), ThemeColors::success(), statusSection_);
    statusText_->setObjectName(QStringLiteral("settings.storage.status"));
    statusText_->setWordWrap(true);
    statusRow->addWidget(statusText_, 1);
    form->addWidget(statusSection_);

    connect(saved_.clear, &QPushButton::clicked, this, [this] {
        confirm(QStringLiteral("Clear saved scan data?"),
                QStringLiteral("The saved map and any quarantined copy are removed. The map on screen stays until "
                               "you quit, and the next launch needs a new scan. Scan history is kept."),
                QStringLiteral("Clear Saved Scan"), [this] { model_.clearSavedScan(); });
    });
    connect(database_.clear, &QPushButton::clicked, this, [this] {
        confirm(QStringLiteral("Clear scan history?"),
                QStringLiteral("This removes saved scan-history records. Your saved scan map and the metadata "
                               "Brackwyn needs to use it are kept."),
                QStringLiteral("Clear Scan History"), [this] { model_.clearScanHistory(); });
    });
    connect(chats_.clear, &QPushButton::clicked, this, [this] {
        confirm(QStringLiteral("Clear Divo Zoruziv chats?"),
                QStringLiteral("This permanently removes saved Divo Zoruziv conversations from this computer. Scan "
                               "data and scan history are not changed."),
                QStringLiteral("Clear Advisor Chats"), [this] { model_.clearChats(); });
    });
}

void StorageSettingsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Measured each time the tab appears.
    refreshUsage();
}

void StorageSettingsTab::confirm(const QString& title, const QString& message, const QString& destructive,
                                 std::function<void()> action)
{
    if (confirmation_) confirmation_->close();
    auto* box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("settings.storage.confirmation"));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(message);
    box->setTextFormat(Qt::PlainText);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* go = box->addButton(destructive, QMessageBox::DestructiveRole);
    box->setEscapeButton(cancel);
    box->setDefaultButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, go, action = std::move(action)] {
        if (box->clickedButton() == go) action();
        showState();
    });
    confirmation_ = box;
    WindowTitles::fitTitle(*box);
    box->open();
}

void StorageSettingsTab::setRemember(bool value)
{
    if (value == model_.rememberLastScan()) return;
    if (!value) {
        // Off only once "Stop Remembering" is chosen; until then the toggle
        // shows on.
        confirm(QStringLiteral("Stop remembering the last scan?"),
                QStringLiteral("The saved map and any quarantined copy are removed. Brackwyn starts without a saved "
                               "map at each launch. The map on screen stays until you quit, and scan history is kept."),
                QStringLiteral("Stop Remembering"), [this] { model_.stopRemembering(); });
        return;
    }
    model_.resumeRemembering();
}

void StorageSettingsTab::showState()
{
    const bool persistTree = model_.persistTree();
    const bool isWorking = model_.isWorking();
    const bool isRefreshingUsage = model_.isRefreshingUsage();
    const std::optional<StorageUsageSnapshot>& usage = model_.usage();
    const std::optional<StatusMessage>& status = model_.status();
    const bool remember = model_.rememberLastScan();
    {
        const QSignalBlocker block(rememberToggle_);
        rememberToggle_->setChecked(persistTree && remember);
    }
    rememberToggle_->setEnabled(persistTree && !isWorking);
    if (!persistTree)
        rememberCaption_->setText(QStringLiteral("Saving the map is turned off in this build of Brackwyn "
                                                 "(BRACKWYN_PERSIST_TREE), so each launch starts without a map."));
    else if (remember)
        rememberCaption_->setText(QStringLiteral("Brackwyn keeps one compact map of This Computer in its data folder. "
                                                 "Backup tools that honour its exclusion mark skip it."));
    else
        rememberCaption_->setText(QStringLiteral("Brackwyn doesn't keep a map between launches. Scan statistics and "
                                                 "history are still recorded."));

    const QLocale& locale = model_.locale();
    totalSize_->setText(formattedSize(model_.totalBytes(), isRefreshingUsage, locale));
    const auto setSize = [&](const Group& group, std::optional<std::int64_t> bytes) {
        const QString text = formattedSize(bytes, isRefreshingUsage, locale);
        group.size->setText(text);
        group.size->setAccessibleName(group.rowTitle + QStringLiteral(": ") + text + QStringLiteral(" allocated"));
    };
    setSize(saved_, usage ? usage->savedScanBytes : std::nullopt);
    setSize(database_, usage ? usage->scanDatabaseBytes : std::nullopt);
    setSize(chats_, usage ? usage->advisorChatBytes : std::nullopt);

    const bool busy = isWorking || isRefreshingUsage;
    progress_->setVisible(busy);
    progressLabel_->setText(isWorking ? QString::fromUtf8("Updating stored data\u2026")
                                      : QString::fromUtf8("Measuring stored data\u2026"));
    refreshButton_->setVisible(!busy);

    saved_.clear->setEnabled(!isWorking);
    database_.clear->setEnabled(!isWorking);
    const std::optional<std::string> storageError = model_.chatStorageError();
    chats_.clear->setEnabled(model_.canClearChats());
    chatsError_->setText(storageError ? QString::fromStdString(*storageError) : QString());
    chatsError_->setVisible(storageError.has_value());

    statusSection_->setVisible(status.has_value());
    if (status) {
        const QColor color = status->isError ? ThemeColors::warning() : ThemeColors::success();
        statusIcon_->setPixmap(Symbols::pixmap(status->isError ? "exclamationmark.triangle.fill" : "checkmark.circle.fill",
                                               14, color, devicePixelRatioF()));
        statusText_->setText(status->text);
        setTextColor(statusText_, color);
    }
    emit stateChanged();
}

}  // namespace brackwyn

#include "moc_StorageSettingsTab.cpp"
