#include "ui/settings/StorageSettingsTab.h"

#include "assistant/coordinator/AgentCoordinator.h"
#include "explorer/ExplorerViewModel.h"
#include "persistence/PersistenceCoordinator.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "session/ScanSession.h"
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
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

namespace brackwyn {

namespace {

std::optional<std::string> failure(const PersistenceResult& result)
{
    if (result) return std::nullopt;
    return describe(result.error());
}

}  // namespace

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
    button_->setToolTip(plainToolTip(QStringLiteral("About ") + title_));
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
    : QWidget(parent), persistence_(persistence), defaults_(defaults), environment_(std::move(environment))
{
    persistTree_ = environment_.persistTree ? environment_.persistTree() : true;
    build();
    connect(&defaults_, &platform::UserDefaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(ScanPersistencePreference::key)) showState();
    });
    if (environment_.agent)
        connect(environment_.agent, &AgentCoordinator::storageErrorChanged, this, &StorageSettingsTab::showState);
    showState();
}

QString StorageSettingsTab::formattedSize(std::optional<std::int64_t> bytes, bool isRefreshing, const QLocale& locale)
{
    if (!bytes) return isRefreshing ? QString::fromUtf8("Measuring\u2026") : QStringLiteral("Unavailable");
    if (*bytes < 1) return QStringLiteral("0 bytes");
    if (*bytes < 1000) return QString::number(*bytes) + QStringLiteral(" bytes");
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB"};
    double quotient = static_cast<double>(*bytes) / 1000.0;
    int unit = 0;
    // The unit is chosen before rounding: 999,960 bytes are 1000.0 KB.
    while (quotient >= 1000.0 && unit < 3) {
        quotient /= 1000.0;
        ++unit;
    }
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return plain.toString(quotient, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

std::optional<std::int64_t> StorageSettingsTab::totalBytes() const
{
    if (!usage_) return std::nullopt;
    return usage_->totalBytes();
}

bool StorageSettingsTab::rememberLastScan() const
{
    return defaults_.boolean(QString::fromLatin1(ScanPersistencePreference::key)).value_or(true);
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
        QStringLiteral("When on, Brackwyn reopens your startup disk map at launch without a new full scan."));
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
        rememberToggle_, [this] { return persistTree_ && rememberLastScan(); }, [this](bool value) { setRemember(value); });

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
                      QStringLiteral("The startup disk map and its temporary or quarantined copies."),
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
                QStringLiteral("Clear Saved Scan"), [this] {
                    runStorageAction(QStringLiteral("Saved scan data cleared. The next launch needs a new scan."),
                                     [this](Done done) { forgetSavedScan(std::move(done)); });
                });
    });
    connect(database_.clear, &QPushButton::clicked, this, [this] {
        confirm(QStringLiteral("Clear scan history?"),
                QStringLiteral("This removes saved scan-history records. Your saved scan map and the metadata "
                               "Brackwyn needs to use it are kept."),
                QStringLiteral("Clear Scan History"), [this] {
                    runStorageAction(QStringLiteral("Scan history cleared."), [this](Done done) {
                        persistence_.clearScanHistory().then(
                            this, [done = std::move(done)](PersistenceResult result) { done(failure(result)); });
                    });
                });
    });
    connect(chats_.clear, &QPushButton::clicked, this, [this] {
        confirm(QStringLiteral("Clear Divo Zoruziv chats?"),
                QStringLiteral("This permanently removes saved Divo Zoruziv conversations from this computer. Scan "
                               "data and scan history are not changed."),
                QStringLiteral("Clear Advisor Chats"), [this] {
                    if (!environment_.agent) return;
                    runStorageAction(QStringLiteral("Divo Zoruziv chats cleared."), [this](Done done) {
                        QPointer<AgentCoordinator> agent = environment_.agent;
                        if (!agent) return done(std::string("chat history is unavailable"));
                        agent->eraseHistory().then(this, [done = std::move(done)](ChatStore::Result<void> result) {
                            done(result ? std::nullopt : std::optional<std::string>(result.error().description()));
                        });
                    });
                });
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
    box->open();
}

void StorageSettingsTab::setRemember(bool value)
{
    if (value == rememberLastScan()) return;
    if (!value) {
        // Off only once "Stop Remembering" is chosen; until then the toggle
        // shows on.
        confirm(QStringLiteral("Stop remembering the last scan?"),
                QStringLiteral("The saved map and any quarantined copy are removed. Brackwyn starts without a saved "
                               "map at each launch. The map on screen stays until you quit, and scan history is kept."),
                QStringLiteral("Stop Remembering"), [this] {
                    // Written before the removal: a failed removal leaves
                    // it off and says so.
                    defaults_.setBool(QString::fromLatin1(ScanPersistencePreference::key), false);
                    runStorageAction(QStringLiteral("The saved map was removed. Brackwyn will start without a map."),
                                     [this](Done done) { forgetSavedScan(std::move(done)); });
                });
        return;
    }
    defaults_.setBool(QString::fromLatin1(ScanPersistencePreference::key), true);
    if (environment_.explorer) environment_.explorer->scanSession().resumeSavingMap();
    status_ = StatusMessage{QStringLiteral("Brackwyn will reopen your startup disk map at the next launch."), false};
    showState();
}

void StorageSettingsTab::forgetSavedScan(Done done)
{
    auto finish = [done = std::move(done)](PersistenceResult result) { done(failure(result)); };
    if (environment_.explorer)
        environment_.explorer->scanSession().forgetSavedMap().then(this, std::move(finish));
    else
        persistence_.clearSavedScan().then(this, std::move(finish));
}

void StorageSettingsTab::runStorageAction(const QString& successMessage, Operation operation)
{
    if (isWorking_) return;
    isWorking_ = true;
    status_.reset();
    showState();
    operation([this, guard = QPointer<StorageSettingsTab>(this), successMessage](std::optional<std::string> error) {
        if (!guard) return;
        status_ = error ? StatusMessage{QStringLiteral("Brackwyn couldn't do that: ") + QString::fromStdString(*error), true}
                        : StatusMessage{successMessage, false};
        showState();
        refreshUsage([this] {
            isWorking_ = false;
            showState();
        });
    });
}

void StorageSettingsTab::refreshUsage(std::function<void()> done)
{
    const std::uint64_t generation = ++usageRefreshGeneration_;
    isRefreshingUsage_ = true;
    showState();
    auto land = platform::replyOnMain(this, [this, generation, done = std::move(done)](StorageUsageSnapshot snapshot) {
        // A slower, older measurement never overwrites a newer one.
        if (generation == usageRefreshGeneration_) {
            usage_ = snapshot;
            isRefreshingUsage_ = false;
            showState();
        }
        if (done) done();
    });
    QThreadPool* pool = environment_.pool ? environment_.pool : QThreadPool::globalInstance();
    pool->start([root = persistence_.dataDirectory().rootPath(), measure = environment_.measure, land]() mutable {
        const DataDirectory directory(root);
        land(measure(directory));
    });
}

void StorageSettingsTab::showState()
{
    const bool remember = rememberLastScan();
    {
        const QSignalBlocker block(rememberToggle_);
        rememberToggle_->setChecked(persistTree_ && remember);
    }
    rememberToggle_->setEnabled(persistTree_ && !isWorking_);
    if (!persistTree_)
        rememberCaption_->setText(QStringLiteral("Saving the map is turned off in this build of Brackwyn "
                                                 "(BRACKWYN_PERSIST_TREE), so each launch starts without a map."));
    else if (remember)
        rememberCaption_->setText(QStringLiteral("Brackwyn keeps one compact map of your startup disk in its data folder. "
                                                 "Backup tools that honour its exclusion mark skip it."));
    else
        rememberCaption_->setText(QStringLiteral("Brackwyn doesn't keep a map between launches. Scan statistics and "
                                                 "history are still recorded."));

    const QLocale& locale = environment_.locale;
    totalSize_->setText(formattedSize(totalBytes(), isRefreshingUsage_, locale));
    const auto setSize = [&](const Group& group, std::optional<std::int64_t> bytes) {
        const QString text = formattedSize(bytes, isRefreshingUsage_, locale);
        group.size->setText(text);
        group.size->setAccessibleName(group.rowTitle + QStringLiteral(": ") + text + QStringLiteral(" allocated"));
    };
    setSize(saved_, usage_ ? usage_->savedScanBytes : std::nullopt);
    setSize(database_, usage_ ? usage_->scanDatabaseBytes : std::nullopt);
    setSize(chats_, usage_ ? usage_->advisorChatBytes : std::nullopt);

    const bool busy = isWorking_ || isRefreshingUsage_;
    progress_->setVisible(busy);
    progressLabel_->setText(isWorking_ ? QString::fromUtf8("Updating stored data\u2026")
                                       : QString::fromUtf8("Measuring stored data\u2026"));
    refreshButton_->setVisible(!busy);

    saved_.clear->setEnabled(!isWorking_);
    database_.clear->setEnabled(!isWorking_);
    const std::optional<std::string> storageError =
        environment_.agent ? environment_.agent->storageError() : std::optional<std::string>();
    chats_.clear->setEnabled(!isWorking_ && environment_.agent && !storageError);
    chatsError_->setText(storageError ? QString::fromStdString(*storageError) : QString());
    chatsError_->setVisible(storageError.has_value());

    statusSection_->setVisible(status_.has_value());
    if (status_) {
        const QColor color = status_->isError ? ThemeColors::warning() : ThemeColors::success();
        statusIcon_->setPixmap(Symbols::pixmap(status_->isError ? "exclamationmark.triangle.fill" : "checkmark.circle.fill",
                                               14, color, devicePixelRatioF()));
        statusText_->setText(status_->text);
        setTextColor(statusText_, color);
    }
    emit stateChanged();
}

}  // namespace brackwyn
