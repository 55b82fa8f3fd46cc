// The search overlay while a person types, offscreen.
//
//   search_overlay_bench [--names N] [--workers W]
//
// A synthetic index of N names (the search bench's, default 1,000,000)
// answers through the executor's stream with W workers (default 4), as the
// scan session does once its index is built. Twelve-character queries are
// typed a character at a time into the model behind a real panel.
//
// Prints one key=value line:
//   keystroke_main_ms_p50/p95   main-thread work per character: parse,
//                               refresh, page apply and relayout
//   first_page_ms_p50           from the last character to the first page
//                               applied by the model
//   floor_first_partial_ms_p50  SearchQueryExecutor::stream's first partial
//                               for the same text, index and workers
//   paint_ms_p95                the 980 x 580 panel with 200 rows and the
//                               preview, painted into a QImage
//   select_ms_p95               Down: selection, scroll and preview swap
//   highlight_us_p99            emphasis of one row's name
//   paste_main_ms_max           the longest main-thread stretch of a
//                               10,000-character paste and its search,
//                               repaints included
//   frame_budget_ms=16.7

#include "bench/support/SyntheticNames.h"
#include "platform/UserDefaults.h"
#include "search/SearchExecutor.h"
#include "search/SearchIndex.h"
#include "ui/kit/Motion.h"
#include "ui/search/FinderSearchField.h"
#include "ui/search/FinderSearchPanel.h"
#include "screens/search/FinderSearchViewModel.h"
#include "ui/search/HighlightedFileName.h"

#include <QApplication>
#include <QAbstractEventDispatcher>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace brackwyn;
using Steady = std::chrono::steady_clock;

namespace {

double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::min<double>(values.size() - 1, p * (values.size() - 1) + 0.5));
    return values[at];
}

// The session's answer once its index is built: the executor's stream.
class IndexProvider final : public SearchIndexProviding {
public:
    IndexProvider(std::shared_ptr<const SearchIndex> index, int workers) : index_(std::move(index)), workers_(workers) {}
    bool isReady() const override { return true; }
    bool isIndexing() const override { return false; }
    std::int64_t indexedCount() const override { return index_->count(); }
    std::optional<Date> lastUpdated() const override { return std::chrono::system_clock::now(); }
    void search(const FinderSearchQuery& query, FinderSearchScope scope, std::optional<SearchKind> kind,
                std::optional<std::string> folderPath, std::int64_t limit, std::stop_token stop, QObject* context,
                SearchCompletion completion) const override
    {
        index_->search(query, scope, kind, std::move(folderPath), limit, std::move(stop), context, std::move(completion));
    }
    SearchStream searchStream(const FinderSearchQuery& query, FinderSearchScope scope, std::optional<SearchKind> kind,
                              std::optional<std::string> folderPath, std::int64_t limit) const override
    {
        SearchQueryExecutor::Environment environment;
        environment.workers = workers_;
        return SearchQueryExecutor::stream(index_, query, scope, kind, std::move(folderPath), limit, false, environment);
    }

private:
    std::shared_ptr<const SearchIndex> index_;
    int workers_;
};

}  // namespace

int main(int argc, char** argv)
{
    std::int64_t names = 1'000'000;
    int workers = 4;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--names") == 0 && i + 1 < argc) names = std::atoll(argv[++i]);
        else if (std::strcmp(argv[i], "--workers") == 0 && i + 1 < argc) workers = std::atoi(argv[++i]);
    }
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir config;
    ::setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    Motion::setReduceMotion(true);

    const auto store = bench::syntheticStore(names);
    const auto index = SearchIndex::build(store, true);
    IndexProvider provider(index, workers);
    platform::UserDefaults defaults(config.filePath(QStringLiteral("defaults.json")));
    platform::QtScheduler scheduler(&app);
    FinderSearchViewModel model(provider, defaults, scheduler, [](auto, auto) {});
    FinderSearchPanel panel(model, FinderActions::inert(), scheduler);
    panel.resize(980, 580);
    panel.show();
    QCoreApplication::processEvents();

    const char* const queries[] = {"report final", "invoice summ", "photo backup", "budget sheet", "travel hotel",
                                   "music master", "design mock", "config cache"};
    std::vector<double> keystroke, firstPage, floorPartial;
    for (const char* query : queries) {
        const std::string text(query);
        model.setQueryText("");
        QCoreApplication::processEvents();
        for (std::size_t n = 1; n <= text.size(); ++n) {
            const std::string typed = text.substr(0, n);
            const auto start = Steady::now();
            model.setQueryText(typed);
            QCoreApplication::sendPostedEvents();
            keystroke.push_back(ms(Steady::now() - start));
            // Pages arriving between keys: each drain timed as main work.
            const auto until = Steady::now() + std::chrono::milliseconds(30);
            while (Steady::now() < until) {
                const auto drainStart = Steady::now();
                const bool had = QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents);
                if (had) keystroke.push_back(ms(Steady::now() - drainStart));
            }
        }
        // The last character again from scratch: time to the first page.
        model.setQueryText("");
        QCoreApplication::processEvents();
        bool applied = false;
        auto connection = QObject::connect(&model, &FinderSearchViewModel::resultsChanged, [&] { applied = true; });
        const auto start = Steady::now();
        model.setQueryText(text);
        while (!applied && Steady::now() - start < std::chrono::seconds(10)) QCoreApplication::processEvents();
        firstPage.push_back(ms(Steady::now() - start));
        QObject::disconnect(connection);
        while (model.isSearching()) QCoreApplication::processEvents();

        // The floor: the executor's own first partial for the same input.
        const auto floorStart = Steady::now();
        SearchQueryExecutor::Environment environment;
        environment.workers = workers;
        auto stream = SearchQueryExecutor::stream(index, model.query(), model.scope(), std::nullopt, std::nullopt,
                                                  FinderSearchViewModel::resultLimit, false, environment);
        (void)stream->receive();
        floorPartial.push_back(ms(Steady::now() - floorStart));
        stream->cancel();
    }

    // A full page with the preview, painted; then Down through it.
    model.setQueryText("re");
    model.setQueryText("rep");
    while (model.isSearching() || model.results().empty()) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    std::vector<double> paint, select;
    QImage image(980, 580, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 30; ++i) {
        const auto start = Steady::now();
        image.fill(Qt::black);
        panel.render(&image);
        paint.push_back(ms(Steady::now() - start));
    }
    for (int i = 0; i < 100; ++i) {
        const auto start = Steady::now();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        panel.handleKey(&down);
        QCoreApplication::sendPostedEvents();
        panel.repaint();
        select.push_back(ms(Steady::now() - start));
    }
    std::vector<double> highlight;
    const auto terms = model.highlightTerms();
    for (const IndexedFile& file : model.results()) {
        const auto start = Steady::now();
        (void)HighlightedFileName::emphasis(QString::fromStdString(file.name()), terms);
        highlight.push_back(ms(Steady::now() - start) * 1000);
    }

    // A 10,000-character paste into the field, one long word and then
    // words with filters among them: the longest single stretch of main
    // thread work from the paste to the end of its search.
    std::string wordy;
    const char* const vocabulary[] = {"report ", "pdf ", "final ", "notes ", "larger than 1 gb ", "2024 ", "not zip "};
    for (std::size_t i = 0; wordy.size() < 10'000; ++i) wordy += vocabulary[i % std::size(vocabulary)];
    wordy.resize(10'000);
    double pasteMax = 0;
    QLineEdit* edit = panel.field()->lineEdit();
    for (const std::string& pasted : {std::string(10'000, 'a'), wordy}) {
        model.setQueryText("");
        QCoreApplication::processEvents();
        const auto start = Steady::now();
        // The paste and what it posts, the panel's repaint among them.
        edit->insert(QString::fromStdString(pasted));
        QCoreApplication::sendPostedEvents();
        pasteMax = std::max(pasteMax, ms(Steady::now() - start));
        // Then each turn of the event loop until the search is over.
        const auto until = Steady::now() + std::chrono::seconds(30);
        while (model.isSearching() && Steady::now() < until) {
            const auto sliceStart = Steady::now();
            if (QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents))
                pasteMax = std::max(pasteMax, ms(Steady::now() - sliceStart));
        }
        for (int turn = 0; turn < 5; ++turn) {
            const auto sliceStart = Steady::now();
            QCoreApplication::processEvents();
            pasteMax = std::max(pasteMax, ms(Steady::now() - sliceStart));
        }
    }

    std::printf("names=%lld workers=%d keystroke_main_ms_p50=%.3f keystroke_main_ms_p95=%.3f first_page_ms_p50=%.3f "
                "floor_first_partial_ms_p50=%.3f paint_ms_p95=%.3f select_ms_p95=%.3f highlight_us_p99=%.2f "
                "paste_main_ms_max=%.3f frame_budget_ms=16.7\n",
                static_cast<long long>(index->count()), workers, percentile(keystroke, 0.5), percentile(keystroke, 0.95),
                percentile(firstPage, 0.5), percentile(floorPartial, 0.5), percentile(paint, 0.95),
                percentile(select, 0.95), percentile(highlight, 0.99), pasteMax);
    return 0;
}
