// The Applications screen offscreen (1240×820) over N synthetic apps with
// their icons already cached, each figure beside what it is held against:
//
// - keystroke_grid_ms_p95, keystroke_table_ms_p95: a letter typed in the
//   filter field (then erased) until the grid, resp. the table, has been
//   painted; visible_ms: the model's visible list alone for that text.
// - grid_scroll_ms_p95, table_scroll_ms_p95: one of 60 scroll offsets set
//   and painted; grid_scroll_floor_ms, table_scroll_floor_ms: the same
//   visible cards or rows plainly filled (a rectangle and the name each).
// - sort_click_ms: a click on the Name header until the table is painted.
// - measure_busy_ms_p95: the main thread's time per applied measurement,
//   through its repaint, while the grid shows the apps.
//
// Usage: apps_view_bench [--apps N] [--rounds R] [--grab PREFIX]
// Each figure is the median of R rounds (5 by default). With --grab, the
// screen is also saved as PREFIX-grid.png and PREFIX-list.png before the
// runs, to check that a change of the drawing leaves the picture alone.

#include "bench/support/SyntheticApps.h"
#include "bench/support/Timing.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "tests/support/ReadyAppsProvider.h"
#include "ui/apps/AppIconView.h"
#include "ui/apps/ApplicationsGrid.h"
#include "ui/apps/ApplicationsHeader.h"
#include "ui/apps/ApplicationsTable.h"
#include "ui/apps/ApplicationsView.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Text.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace brackwyn;
using SteadyClock = bench::SteadyClock;

using bench::msSince;
using bench::percentile;

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

void drain()
{
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// The floor: the rectangles and names of what is in view, plainly.
double plainFill(int count, int width, int height, double rowHeight, int columns, double cellWidth,
                 const std::vector<InstalledApp>& apps, std::size_t first)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    const auto start = SteadyClock::now();
    QPainter painter(&image);
    painter.setFont(textFont(TextStyle::callout));
    painter.fillRect(image.rect(), Qt::black);
    for (int i = 0; i < count && first + static_cast<std::size_t>(i) < apps.size(); ++i) {
        const QRectF cell((i % columns) * cellWidth, (i / columns) * rowHeight, cellWidth - 4, rowHeight - 4);
        painter.fillRect(cell, QColor(40, 40, 44));
        painter.setPen(Qt::white);
        painter.drawText(cell, Qt::AlignCenter, QString::fromStdString(apps[first + static_cast<std::size_t>(i)].name));
    }
    painter.end();
    return msSince(start);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    Motion::setReduceMotion(true);
    std::size_t count = 2000;
    int rounds = 5;
    QString grabPrefix;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--apps") == 0) count = static_cast<std::size_t>(std::atol(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--grab") == 0) grabPrefix = QString::fromLocal8Bit(argv[i + 1]);
    }

    QTemporaryDir temporary;
    platform::UserDefaults defaults(QDir(temporary.path()).filePath("defaults.json"));
    platform::ManualScheduler scheduler;
    const Date now = scheduler.clock().now();
    auto provider = std::make_shared<testing::ReadyAppsProvider>();
    provider->next = synthetic(count, now, false);
    const ApplicationsEnvironment environment = syntheticEnvironment(provider, scheduler);
    ApplicationsViewModel model(defaults, environment);

    // Every icon looked up before the clock starts: the generic one.
    AppIconView::setIconNameReader([](const std::string&) { return std::optional<std::string>(); });
    for (const InstalledApp& app : provider->next) AppIconView::cachedIcon(app.path, {});
    QThreadPool::globalInstance()->waitForDone();
    drain();

    ApplicationsViewEnvironment viewEnvironment;
    viewEnvironment.scheduler = &scheduler;
    ApplicationsView view(model, ApplicationActions::inert(), viewEnvironment);
    view.resize(1240, 820);
    view.show();
    while (model.phase() != ApplicationsPhase::loaded) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    drain();
    if (!grabPrefix.isEmpty()) {
        for (const ApplicationsLayout layout : {ApplicationsLayout::grid, ApplicationsLayout::list}) {
            model.setLayout(layout);
            drain();
            view.grab().save(grabPrefix + (layout == ApplicationsLayout::grid ? "-grid.png" : "-list.png"));
        }
    }
    QLineEdit* field = view.header()->filterField();
    ApplicationsGrid* grid = view.grid();
    ApplicationsTable* table = view.table();

    // The model alone.
    std::vector<double> visible;
    for (int round = 0; round < rounds; ++round) {
        model.setFilterText("c");
        const auto start = SteadyClock::now();
        (void)model.visibleApps();
        visible.push_back(msSince(start));
        model.setFilterText({});
    }
    drain();

    // A keystroke until painted.
    const auto keystrokes = [&](QWidget* painted) {
        std::vector<double> figures;
        for (int round = 0; round < rounds; ++round) {
            std::vector<double> times;
            for (int i = 0; i < 10; ++i) {
                for (const int key : {int(Qt::Key_C), int(Qt::Key_Backspace)}) {
                    const auto start = SteadyClock::now();
                    QTest::keyClick(field, static_cast<Qt::Key>(key));
                    QCoreApplication::processEvents();
                    painted->repaint();
                    times.push_back(msSince(start));
                }
            }
            figures.push_back(percentile(times, 0.95));
        }
        return median(figures);
    };
    field->setFocus();
    model.setLayout(ApplicationsLayout::grid);
    drain();
    const double keystrokeGrid = keystrokes(grid->viewport());
    model.setLayout(ApplicationsLayout::list);
    drain();
    const double keystrokeTable = keystrokes(table->viewport());

    // Scrolling, and its floor.
    const auto scrolling = [&](QAbstractScrollArea* area) {
        std::vector<double> figures;
        QScrollBar* bar = area->verticalScrollBar();
        for (int round = 0; round < rounds; ++round) {
            std::vector<double> times;
            for (int i = 0; i < 60; ++i) {
                const int value = bar->maximum() * ((i * 37) % 60) / 59;
                const auto start = SteadyClock::now();
                bar->setValue(value);
                area->viewport()->repaint();
                times.push_back(msSince(start));
            }
            figures.push_back(percentile(times, 0.95));
        }
        return median(figures);
    };
    model.setLayout(ApplicationsLayout::grid);
    drain();
    const double gridScroll = scrolling(grid);
    const AppsGridGeometry& g = grid->geometry();
    const int cardsInView =
        g.columns * (static_cast<int>(grid->viewport()->height() / (g.cardHeight + AppsGridGeometry::spacing)) + 2);
    std::vector<double> gridFloor;
    for (int round = 0; round < rounds; ++round)
        gridFloor.push_back(plainFill(cardsInView, grid->viewport()->width(), grid->viewport()->height(),
                                      g.cardHeight + AppsGridGeometry::spacing, g.columns,
                                      g.cardWidth + AppsGridGeometry::spacing, model.apps(), 100));
    model.setLayout(ApplicationsLayout::list);
    drain();
    const double tableScroll = scrolling(table);
    const int rowHeight = table->verticalHeader()->defaultSectionSize();
    std::vector<double> tableFloor;
    for (int round = 0; round < rounds; ++round)
        tableFloor.push_back(plainFill(table->viewport()->height() / rowHeight + 2, table->viewport()->width(),
                                       table->viewport()->height(), rowHeight, 1, table->viewport()->width(),
                                       model.apps(), 100));

    // A sort click.
    std::vector<double> sort;
    for (int round = 0; round < rounds; ++round) {
        const auto start = SteadyClock::now();
        emit table->horizontalHeader()->sectionClicked(ApplicationsTable::section(AppsTableColumns::Column::name));
        QCoreApplication::processEvents();
        table->viewport()->repaint();
        sort.push_back(msSince(start));
    }

    // Measurements applied while the grid shows the apps.
    model.setSortOrder({{AppSortComparator::Key::size, false}});
    model.setLayout(ApplicationsLayout::grid);
    drain();
    std::vector<double> measureFigures;
    std::size_t next = 1;
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> times;
        for (int i = 0; i < 40 && next < model.apps().size(); ++i, next += 2) {
            const std::string path = model.apps()[next].path;
            const auto start = SteadyClock::now();
            model.applyMeasurement(path, Measurement{static_cast<std::int64_t>(next * 1000), 3});
            QCoreApplication::processEvents();
            times.push_back(msSince(start));
        }
        if (!times.empty()) measureFigures.push_back(percentile(times, 0.95));
    }

    std::printf("apps=%zu keystroke_grid_ms_p95=%.2f keystroke_table_ms_p95=%.2f visible_ms=%.2f "
                "grid_scroll_ms_p95=%.2f grid_scroll_floor_ms=%.2f table_scroll_ms_p95=%.2f "
                "table_scroll_floor_ms=%.2f sort_click_ms=%.2f measure_busy_ms_p95=%.2f\n",
                count, keystrokeGrid, keystrokeTable, median(visible), gridScroll, median(gridFloor), tableScroll,
                median(tableFloor), median(sort), measureFigures.empty() ? 0.0 : median(measureFigures));
    return 0;
}
