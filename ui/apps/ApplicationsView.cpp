/*
 * Lays out the Applications screen as one column: header, notice and permission slots, a panel of
 * stacked pages, and a slot for the selection bar. Changes to the model's lists, filters, sorting
 * or layout ask for a queued refresh, which reads the visible apps once, picks the page to show
 * and hands the records to the table or the grid. Notices, the permission sentence and the
 * selection bar follow their own model signals directly and slide in when built. Showing the view
 * starts the running-apps monitor and the model's appearance work; hiding it stops the monitor and
 * requests a stop of that work.
 */
#include "ui/apps/ApplicationsView.h"

#include "services/RunningAppsMonitor.h"
#include "ui/apps/ApplicationsGrid.h"
#include "ui/apps/ApplicationsHeader.h"
#include "ui/apps/ApplicationsSelectionBar.h"
#include "ui/apps/ApplicationsTable.h"
#include "ui/apps/AppsNotice.h"
#include "ui/kit/ActivitySpinner.h"
#include "ui/kit/ContentUnavailableView.h"
#include "ui/kit/Motion.h"
#include "ui/kit/RoundedPanel.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace brackwyn {


// The tests run from the broadest cause of an empty screen to the narrowest, so their order
// matters: an unfinished load wins over an empty inventory, and that wins over filters that let
// nothing through.
ApplicationsView::Content ApplicationsView::content(const ApplicationsViewModel& model,
                                                    const std::vector<InstalledApp>& visible)
{
    if (model.phase() != ApplicationsPhase::loaded) return Content::findingApps;
    if (model.apps().empty()) return Content::noApps;
    // With 12 apps loaded and none visible, an active filter and an empty search give
    // noMatchingFilters. The same filter with "abc" typed gives noResults, so the search text
    // takes the blame when both narrow the list.
    if (visible.empty()) {
        // Blanks count as typed text.
        if (model.hasActiveFilters() && model.filterText().empty()) return Content::noMatchingFilters;
        return Content::noResults;
    }
    return model.layout() == ApplicationsLayout::grid ? Content::grid : Content::list;
}

QString ApplicationsView::permissionMessage(PermissionHint hint)
{
    switch (hint) {
    case PermissionHint::appManagement:
        return QStringLiteral("An app couldn't be removed: your account can't change its folder. Apps installed for "
                              "all users need an administrator.");
    case PermissionHint::fullDiskAccess:
        return QStringLiteral("Some items are in places your account can't change: they belong to other users or to "
                              "the system.");
    case PermissionHint::automation:
        return QStringLiteral("Apps installed for all users can only be removed by an administrator.");
    }
    // Reached when the value matches none of the enumerators above; the result is then a null
    // string.
    return {};
}

// An empty text can arrive here, since content() also answers noResults when nothing is visible
// and no filter is active; the title then leaves out the quotation marks.
QString ApplicationsView::noResultsTitle(const std::string& filterText)
{
    if (filterText.empty()) return QStringLiteral("No Results");
    return QString::fromUtf8("No Results for \u201C") + displayText(filterText) + QString::fromUtf8("\u201D");
}

// The view keeps a reference to the model, so the model must outlive it. The actions parameter is
// moved from in the initialiser list, which is why the child views below are given actions_.
ApplicationsView::ApplicationsView(ApplicationsViewModel& model, ApplicationActions actions, Environment environment,
                                   QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)), environment_(std::move(environment))
{
    setObjectName(QStringLiteral("apps.view"));
    setAccessibleName(QStringLiteral("Applications"));
    // A scheduler passed in the environment is borrowed; one is created and owned here when none
    // is given.
    if (!environment_.scheduler) ownScheduler_ = std::make_unique<platform::QtScheduler>(this);
    platform::Scheduler& scheduler = environment_.scheduler ? *environment_.scheduler : *ownScheduler_;
    // The listeners hold this guarded pointer instead of a bare one, so a call that comes after
    // the view is destroyed does nothing.
    QPointer<ApplicationsView> guard(this);
    RunningAppsMonitor::Listener listener;
    listener.runningPathsChanged = [guard](const RunningAppsMonitor::PathSet&) {
        // The model's setter stays silent when the set is the same.
        if (guard) guard->model_.refreshRunningApps();
    };
    listener.launched = [guard](const std::string& path) {
        if (guard) guard->model_.noteLaunchedApp(path);
    };
    listener.terminated = [guard](const std::string& path) {
        if (guard) guard->model_.noteTerminatedApp(path);
    };
    // Built here but not started: showEvent starts it and hideEvent stops it.
    monitor_ = std::make_unique<RunningAppsMonitor>(model_.runningApps().runningAppPaths, scheduler,
                                                    std::move(listener));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new ApplicationsHeader(model_, this);
    column->addWidget(header_);
    // Both slots are created empty, the notice above the permission sentence. Their bottom margin
    // is 0 until a first message is placed in them, which sets it to 10.
    for (QVBoxLayout** slot : {&noticeSlot_, &permissionSlot_}) {
        *slot = new QVBoxLayout;
        (*slot)->setContentsMargins(20, 0, 20, 0);
        (*slot)->setSpacing(0);
        column->addLayout(*slot);
    }

    auto* panelArea = new QVBoxLayout;
    panelArea->setContentsMargins(20, 0, 20, 12);
    // The surface colour in a rounded rectangle of radius 6 with a hairline.
    auto* panel = new RoundedPanel(ThemeColors::surface(), ThemeColors::hairline(), 6, this);
    panel->setObjectName(QStringLiteral("apps.panel"));
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    stack_ = new QStackedWidget(panel);
    panelLayout->addWidget(stack_);
    panelArea->addWidget(panel, 1);
    column->addLayout(panelArea, 1);

    // "Finding apps…" with a spinner of the regular size.
    finding_ = new QWidget(stack_);
    finding_->setObjectName(QStringLiteral("apps.findingApps"));
    auto* findingLayout = new QVBoxLayout(finding_);
    findingLayout->addStretch(1);
    auto* spinner = new ActivitySpinner(finding_, 20);
    findingLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    QLabel* findingText = plainLabel(QString::fromUtf8("Finding apps\u2026"), textFont(TextStyle::callout),
                                     ThemeColors::textSecondary(), finding_);
    findingLayout->addWidget(findingText, 0, Qt::AlignHCenter);
    findingLayout->addStretch(1);
    stack_->addWidget(finding_);

    placeholderPage_ = new QWidget(stack_);
    auto* placeholderLayout = new QVBoxLayout(placeholderPage_);
    placeholderLayout->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(placeholderPage_);

    // The table keeps the person's column layout in this store; without one in the environment it
    // shares the model's defaults.
    platform::UserDefaults& storage = environment_.storage ? *environment_.storage : model_.defaults();
    table_ = new ApplicationsTable(model_, actions_, storage, stack_);
    stack_->addWidget(table_);
    grid_ = new ApplicationsGrid(model_, actions_, stack_);
    stack_->addWidget(grid_);

    barSlot_ = new QVBoxLayout;
    barSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(barSlot_);

    // The braced list compiles because these signals share one signature; a signal with other
    // parameters needs its own connect. The selection signal is absent, so selecting a row does
    // not rebuild the lists.
    for (auto signal :
         {&ApplicationsViewModel::phaseChanged, &ApplicationsViewModel::appsChanged,
          &ApplicationsViewModel::unmeasurableChanged, &ApplicationsViewModel::filterTextChanged,
          &ApplicationsViewModel::scopeChanged, &ApplicationsViewModel::minimumSizeGBChanged,
          &ApplicationsViewModel::notOpenedRecentlyOnlyChanged, &ApplicationsViewModel::sortOrderChanged,
          &ApplicationsViewModel::layoutChanged, &ApplicationsViewModel::runningPathsChanged})
        connect(&model_, signal, this, &ApplicationsView::scheduleRefresh);
    connect(&model_, &ApplicationsViewModel::selectionChanged, this, &ApplicationsView::updateSelectionBar);
    // appsChanged is connected twice: the list refresh waits for the event loop, while the bar
    // takes the new records at once.
    connect(&model_, &ApplicationsViewModel::appsChanged, this, &ApplicationsView::updateSelectionBar);
    // Its quit button follows the running apps.
    connect(&model_, &ApplicationsViewModel::runningPathsChanged, this, &ApplicationsView::updateSelectionBar);
    connect(&model_, &ApplicationsViewModel::noticeChanged, this, &ApplicationsView::updateNotice);
    connect(&model_, &ApplicationsViewModel::missingPermissionChanged, this, &ApplicationsView::updatePermission);
    // The model may already hold apps, a notice or a selection from before the connections were
    // made, so each part is brought up to date once by hand.
    refreshNow();
    updateNotice();
    updatePermission();
    updateSelectionBar();
}

ApplicationsView::~ApplicationsView()
{
    // Covers destruction while still visible: by the time the base destructor hides the widget,
    // this class's hideEvent can no longer be reached. A second request after a normal hide has no
    // effect.
    appearance_.request_stop();
}

void ApplicationsView::setActions(ApplicationActions actions)
{
    // The copy is kept because a selection bar built later takes its actions from here; the bar
    // exists just while something is selected, hence the null check below.
    actions_ = std::move(actions);
    table_->setActions(actions_);
    grid_->setActions(actions_);
    if (selectionBar_) selectionBar_->setActions(actions_);
}

void ApplicationsView::scheduleRefresh()
{
    // Gathers a burst of signals into one refresh: if the filter text, scope and sort order change
    // in one turn of the event loop, the first queues a call and the other two return here.
    if (refreshPending_) return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct refreshNow in the meantime clears the flag, and this queued call then has
            // nothing left to do. With the view as context object, a pending call is dropped when
            // the view is destroyed.
            if (refreshPending_) refreshNow();
        },
        Qt::QueuedConnection);
}

void ApplicationsView::refreshNow()
{
    // Cleared before the work starts, so a model change signalled during the refresh can queue
    // another one.
    refreshPending_ = false;
    // One visible list for the decision, the summary and the list view.
    std::vector<InstalledApp> visible = model_.visibleApps();
    // The header and content() must read the list before the switch, where the list and grid cases
    // move it away.
    header_->refresh(visible);
    const Content next = content(model_, visible);
    shown_ = next;
    switch (next) {
    case Content::findingApps: stack_->setCurrentWidget(finding_); break;
    case Content::noApps:
    case Content::noMatchingFilters:
    case Content::noResults: showPlaceholder(next, visible); break;
    case Content::list:
        table_->setApps(std::move(visible));
        stack_->setCurrentWidget(table_);
        break;
    case Content::grid:
        grid_->setApps(std::move(visible));
        stack_->setCurrentWidget(grid_);
        break;
    }
    // A view that is not on display is emptied, so at most one of the two holds apps and a hidden
    // one keeps no outdated records.
    if (next != Content::list) table_->setApps({});
    if (next != Content::grid) grid_->setApps({});
    if (next == Content::findingApps || next == Content::list || next == Content::grid) {
        // Forgetting the key along with the widget makes the next empty state build a new
        // placeholder.
        placeholderKey_.clear();
        if (placeholder_) {
            placeholder_->deleteLater();
            placeholder_ = nullptr;
        }
    }
}

void ApplicationsView::showPlaceholder(Content content, const std::vector<InstalledApp>&)
{
    std::string symbol;
    QString title;
    QString description;
    std::optional<ContentUnavailableView::Action> action;
    switch (content) {
    case Content::noApps:
        symbol = "square.grid.2x2";
        title = QStringLiteral("No Apps Found");
        description = QStringLiteral("Apps in ~/Applications, /opt and the desktop's application list appear here.");
        break;
    case Content::noMatchingFilters:
        symbol = "line.3.horizontal.decrease.circle";
        title = QStringLiteral("No Apps Match Your Filters");
        // The hint depends on whether sizes are still being measured. It is part of the key below,
        // so a refresh after measuring ends replaces the placeholder.
        description = model_.isMeasuring()
                          ? QStringLiteral("Some apps are still being measured.")
                          : QStringLiteral("Try a smaller minimum size, or turn off \"Not opened in the last 3 months\".");
        action = ContentUnavailableView::Action{QStringLiteral("Clear Filters"), [guard = QPointer(this)] {
                                                    if (guard) guard->model_.clearFilters();
                                                }};
        break;
    default:
        symbol = "magnifyingglass";
        title = noResultsTitle(model_.filterText());
        description = QStringLiteral("Check the spelling or try a new search.");
        break;
    }
    // The three texts identify the placeholder: a refresh that yields the same ones keeps the
    // widget, while typing "ab" and then "abc" changes the title and builds a new one. The action
    // needs no place in the key, because it comes with the filter symbol alone.
    const QString key = QString::fromStdString(symbol) + u'\n' + title + u'\n' + description;
    if (key != placeholderKey_ || !placeholder_) {
        placeholderKey_ = key;
        if (placeholder_) placeholder_->deleteLater();
        placeholder_ = new ContentUnavailableView(symbol, title, description, std::move(action), placeholderPage_);
        placeholder_->setObjectName(QStringLiteral("apps.placeholder"));
        placeholderPage_->layout()->addWidget(placeholder_);
    }
    stack_->setCurrentWidget(placeholderPage_);
}

// The callers put the widget into its layout first. For a size hint of 48 the maximum height runs
// from 0 to 48, and the layout makes room as it grows.
void ApplicationsView::slideIn(QWidget* widget)
{
    // Grows from the top (or bottom) edge while fading in; under Reduce
    // Motion the spring jumps to its end.
    const int height = widget->sizeHint().height();
    QVariantAnimation* grow = Motion::spring(0.2, 0.85, widget);
    connect(grow, &QVariantAnimation::valueChanged, widget,
            [widget](const QVariant& value) { widget->setMaximumHeight(value.toInt()); });
    // The cap is lifted at the end; otherwise the widget would stay limited to the height measured
    // at the start, even if its text later wraps onto more lines.
    connect(grow, &QVariantAnimation::finished, widget, [widget] { widget->setMaximumHeight(QWIDGETSIZE_MAX); });
    Motion::run(grow, 0, height);
    // Covers a run that is already over when it returns, so the cap does not remain.
    if (grow->state() != QAbstractAnimation::Running) widget->setMaximumHeight(QWIDGETSIZE_MAX);
    Motion::springIn(widget, 0.2, 0.85);
}

void ApplicationsView::updateNotice()
{
    const std::optional<std::string>& notice = model_.notice();
    const QString text = notice ? QString::fromStdString(*notice) : QString();
    // The same text leaves the present notice in place, so it does not slide in again.
    if (notice_ && notice && notice_->messageLabel()->text() == text) return;
    if (notice_) {
        // Hidden at once because deleteLater leaves the widget alive until the event loop runs,
        // and it would otherwise still take up space beside its successor. The delayed deletion
        // also matters when the notice's own dismiss handler leads back here.
        notice_->hide();
        notice_->deleteLater();
        notice_ = nullptr;
    }
    if (!notice) return;
    notice_ = new AppsNotice(text, std::nullopt, {}, [guard = QPointer(this)] {
        if (guard) guard->model_.dismissNotice();
    }, this);
    noticeSlot_->setContentsMargins(20, 0, 20, 10);
    noticeSlot_->addWidget(notice_);
    slideIn(notice_);
}

void ApplicationsView::updatePermission()
{
    const std::optional<PermissionHint>& hint = model_.missingPermission();
    // Unlike the notice, the sentence is rebuilt on each signal, even for the same hint.
    if (permission_) {
        permission_->hide();
        permission_->deleteLater();
        permission_ = nullptr;
    }
    if (!hint) return;
    const PermissionHint shown = *hint;
    // A sentence without a button: no settings page grants anything here.
    permission_ = new AppsNotice(
        permissionMessage(shown), std::nullopt, {},
        [guard = QPointer(this)] {
            if (guard) guard->model_.clearMissingPermission();
        },
        this);
    permission_->setObjectName(QStringLiteral("apps.permission"));
    permissionSlot_->setContentsMargins(20, 0, 20, 10);
    permissionSlot_->addWidget(permission_);
    slideIn(permission_);
}

void ApplicationsView::updateSelectionBar()
{
    const std::vector<InstalledApp> selected = model_.selectedApps();
    // The selection decides whether the bar exists, and the selected app records decide what it
    // shows.
    if (model_.selection().empty()) {
        if (selectionBar_) {
            selectionBar_->hide();
            selectionBar_->deleteLater();
            selectionBar_ = nullptr;
        }
        return;
    }
    if (selectionBar_) {
        // Updating in place avoids a second slide: going from one selected app to three changes
        // the contents of the bar already there.
        selectionBar_->setSelected(selected);
        return;
    }
    selectionBar_ = new ApplicationsSelectionBar(selected, actions_, this);
    barSlot_->addWidget(selectionBar_);
    slideIn(selectionBar_);
}

void ApplicationsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A stop source cannot be reset once stopped, so each showing needs a fresh one; with the old
    // one, the model would get an already stopped token after the first hide.
    appearance_ = std::stop_source();
    monitor_->start();
    model_.appear(appearance_.get_token());
}

void ApplicationsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    monitor_->stop();
    // Signals the token handed to appear() in the matching showEvent; work that holds it has to
    // check it to end early.
    appearance_.request_stop();
}

}  // namespace brackwyn

#include "moc_ApplicationsView.cpp"
