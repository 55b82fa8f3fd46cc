// What Divo Zoruziv's panel costs, on the offscreen platform with the panel
// at 360×760 and Reduce Motion on. A scanned temporary folder, a real chat
// store written with 500 chats (one of 50 exchanges whose replies are cards
// of 8 candidates, 3 tool calls and 6 actions, one of 5 exchanges), a real
// coordinator with maxExchangesPerChat 50 and the tests' scripted model
// platform. Every time runs from the state's change (or the call) until the
// conversation's viewport, laid out and scrolled, is painted into an image:
//   open_ms               the panel shown on the long chat until its 100
//                         messages and facts show (median of the rounds,
//                         each with a fresh coordinator over the same store)
//   append_ms_p95_10/_100 one more reply card appended to the chat of 10
//                         and of 100 messages
//   partial_ms_p95        one of 100 streamed partials growing to 1,100
//                         characters (one snapshot per step of the fake
//                         platform), over the long chat
//   partial_floor_ms      (p95) the same texts set on a lone word-wrapped
//                         label in a widget of the viewport's size
//   scroll_frame_ms_p95   the long chat's viewport at 60 offsets
//   history_filter_ms_p95 a query typed into the history's search field
//                         over 500 chats, the list painted
// frame_budget_ms is the 60 Hz frame the p95 figures are held against.
//
// Usage: advisor_panel_bench [--rounds R]
// Prints one line of key=value pairs.

#include "assistant/coordinator/AgentCoordinator.h"
#include "assistant/facts/LiveAgentDataSource.h"
#include "assistant/model/ChatStore.h"
#include "assistant/model/FoundationAdvisorModel.h"
#include "bench/support/BenchScan.h"
#include "support/FakeModelPlatform.h"
#include "ui/advisor/AdvisorConversation.h"
#include "ui/advisor/AdvisorHeader.h"
#include "ui/advisor/AdvisorMessageColumn.h"
#include "ui/advisor/DivoZoruzivPanel.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Text.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace brackwyn;
using SteadyClock = std::chrono::steady_clock;
using testing::FakeModelPlatform;
using Step = FakeModelPlatform::Step;
using Role = ChatMessage::Role;

constexpr int chatCount = 500;
constexpr int longExchanges = 50;
constexpr int shortExchanges = 5;
constexpr int partialCount = 100;
constexpr std::size_t partialLength = 1100;

double msSince(SteadyClock::time_point start) { return bench::secondsSince(start) * 1000; }

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// Runs the event loop until `done`, woken at least every millisecond so
// that the wait adds no sleep of its own; false after 60 s.
bool waitUntil(const std::function<bool()>& done)
{
    QTimer tick;
    tick.start(1);
    const auto start = SteadyClock::now();
    while (!done()) {
        if (bench::secondsSince(start) > 60) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// What a frame does after a change: the posted layouts, the scroll the
// view asked for and the repaint requests, then the viewport painted.
void paintFrame(QWidget* viewport, QImage& image)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    if (image.size() != viewport->size()) image = QImage(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    viewport->render(&image);
}

// Distinct words in sentences of eight, so that nothing repeats and the
// model adapter never stops the stream.
std::string distinctText(std::size_t length)
{
    std::string s;
    for (int i = 0; s.size() < length; ++i) s += "w" + std::to_string(i) + (i % 8 == 7 ? ". " : " ");
    s.resize(length - 1);
    return s + ".";
}

// A reply card as a cleanup plan shows it: 8 candidates, 3 reasons, 6
// actions, with 3 tool calls behind it.
ChatMessage replyCard(const std::string& folder, std::int64_t exchange, Date date)
{
    AdvisorAnswer answer;
    answer.verdict = AdvisorAnswer::Verdict::partlySafe;
    answer.answer = "Most of this folder is build output and caches that the tools make again. The photos and the "
                    "notes are yours: keep them, or move them elsewhere first.";
    answer.reasons = {"build 1.2 GB rebuilt by the compiler", "cache 800 MB downloaded again",
                      "photos 300 MB taken by you"};
    answer.ifRemoved = "The next build takes longer once.";
    answer.recoverability = AdvisorAnswer::Recoverability::rebuiltAutomatically;
    answer.actions = {AdvisorAnswer::Action::addToCollector,  AdvisorAnswer::Action::addSafeParts,
                      AdvisorAnswer::Action::revealInFinder,  AdvisorAnswer::Action::quickLook,
                      AdvisorAnswer::Action::showLargestInside, AdvisorAnswer::Action::openCollector};
    answer.confidence = AdvisorAnswer::Confidence::high;
    std::vector<CleanupCandidate> candidates;
    for (int i = 0; i < 8; ++i) {
        CleanupCandidate c;
        c.name = "part" + std::to_string(i);
        c.path = folder + "/" + c.name;
        c.size = (8 - i) * 150'000'000LL;
        c.isDirectory = true;
        c.label = i % 2 ? SafetyLabel::safe : SafetyLabel::unlabelled;
        c.category = i % 2 ? "Build output" : "Cache";
        candidates.push_back(std::move(c));
    }
    answer.candidates = std::move(candidates);
    std::vector<ToolCallRecord> calls;
    const char* tools[] = {"listChildren", "itemDetails", "classifyPath"};
    for (const char* tool : tools)
        calls.push_back(ToolCallRecord{QUuid::createUuid(), tool, "path: " + folder,
                                       "part0 1.2 GB folder\npart1 1.05 GB folder\npart2 900 MB folder", 12, date});
    return ChatMessage(QUuid::createUuid(), exchange, Role::assistant, answer.answer, answer, std::nullopt,
                       std::move(calls), date);
}

ChatMessage question(std::int64_t exchange, Date date)
{
    return ChatMessage(QUuid::createUuid(), exchange, Role::user, "What is taking the most space inside?",
                       std::nullopt, std::nullopt, {}, date);
}

// A chat of `exchanges` exchanges about `subject`, ending at `end`.
bool writeChat(ChatStore& store, const AgentSubject& subject, int exchanges, Date end)
{
    const QUuid id = QUuid::createUuid();
    Date date = end - std::chrono::minutes(exchanges);
    if (!store.createChat(id, subject, 1, date)) return false;
    for (int e = 1; e <= exchanges; ++e) {
        date += std::chrono::minutes(1);
        if (!store.appendExchange(id, question(e, date), replyCard(subject.path, e, date), std::nullopt, std::nullopt,
                                  date))
            return false;
    }
    return true;
}

struct Fixture {
    std::string root;
    std::string longFolder, shortFolder;
    std::shared_ptr<ScanStore> scan;
    AgentScanView view;
    platform::ManualScheduler scheduler;
    std::shared_ptr<LiveAgentDataSource> source;
    std::string storeURL;
    AgentConfig config;
    platform::ManualClock clock{std::chrono::system_clock::now()};
};

bool prepare(Fixture& f)
{
    f.root = (std::filesystem::temp_directory_path() / ("advisor-panel-" + std::to_string(::getpid()))).string();
    f.longFolder = f.root + "/project";
    f.shortFolder = f.root + "/downloads";
    for (const std::string& folder : {f.longFolder, f.shortFolder}) {
        for (int i = 0; i < 8; ++i) {
            std::filesystem::create_directories(folder + "/part" + std::to_string(i));
            std::ofstream(folder + "/part" + std::to_string(i) + "/data.bin") << std::string(4096 * (i + 1), 'x');
        }
    }
    ScanEngine engine(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
    const std::optional<ScanSummary> summary = bench::runScan(engine, ScanTarget::folder(f.root));
    if (!summary) return false;
    f.scan = summary->store;
    const ScanTarget target = ScanTarget::folder(f.root);
    f.view.displayedTarget = [target] { return std::optional<ScanTarget>(target); };
    f.view.maps = [&f](const ScanTarget&) {
        return std::optional<AgentScanView::TargetMaps>(AgentScanView::TargetMaps{f.scan, nullptr, std::nullopt});
    };
    f.view.highlightReport = [] { return std::make_shared<const HighlightReport>(); };
    f.view.volumes = [] { return std::vector<Volume>{}; };
    f.view.currentVolumeId = [] { return std::string("startup"); };
    LiveAgentDataSource::Environment environment = LiveAgentDataSource::liveEnvironment(f.view, f.scheduler);
    environment.sources.owners = &OwnerAppLookup::none;
    f.source = std::make_shared<LiveAgentDataSource>(environment);

    f.config.maxExchangesPerChat = longExchanges;
    f.config.maxChats = chatCount;
    f.config.modelKind = "system";
    f.storeURL = f.root + "/data/agent.sqlite";
    auto store = ChatStore::open(f.storeURL, f.config);
    if (!store) {
        std::fprintf(stderr, "chat store: %s\n", store.error().description().c_str());
        return false;
    }
    const Date now = f.clock.now();
    // The history's other chats first, so that the two measured ones are
    // the newest.
    for (int i = 0; i < chatCount - 2; ++i) {
        const std::string path = f.root + "/history/project-" + std::to_string(i);
        if (!writeChat(**store, AgentSubject(path, "project-" + std::to_string(i), AgentSubject::Kind::folder), 1,
                       now - std::chrono::hours(2 + i)))
            return false;
    }
    return writeChat(**store, AgentSubject::forPath(f.shortFolder, "downloads", true), shortExchanges,
                     now - std::chrono::hours(1)) &&
           writeChat(**store, AgentSubject::forPath(f.longFolder, "project", true), longExchanges, now);
}

DiskNode folderNode(const std::string& path, const std::string& name)
{
    DiskNode node = DiskNode::item(path, name);
    node.setIsDirectory(true);
    return node;
}

// A coordinator over the fixture, its store opened and its model asked.
std::unique_ptr<AgentCoordinator> makeCoordinator(Fixture& f, const std::shared_ptr<FakeModelPlatform>& platform)
{
    auto model = std::make_shared<FoundationAdvisorModel>(f.config, *f.source, platform,
                                                          std::string("Answer in the reply's JSON."));
    auto coordinator =
        std::make_unique<AgentCoordinator>(f.config, f.source, model, f.clock, f.storeURL, [](auto, auto) {});
    AgentCoordinator* c = coordinator.get();
    if (!waitUntil([c] { return c->hasCheckedAvailability() && c->recentChats().size() >= 2; }))
        std::fprintf(stderr, "the coordinator did not settle\n");
    return coordinator;
}

// True once the panel shows the conversation about `path`, idle, with its
// facts and `messages` messages.
bool showsChat(const AgentCoordinator& c, const DivoZoruzivPanel& panel, const std::string& path, std::size_t messages)
{
    const auto& current = c.current();
    return current && current->subject().path == path && current->facts() && current->phase() == AgentPhase::idle &&
           current->messages().size() == messages && panel.conversation() &&
           panel.conversation()->state() == current &&
           panel.conversation()->currentColumn()->count() == messages;
}

// One more reply card appended, `runs` times, each taken away again
// unmeasured; the p95.
double appendP95(AdvisorConversation& conversation, int runs)
{
    AgentState& state = *conversation.state();
    const std::vector<ChatMessage> kept = state.messages();
    QWidget* viewport = conversation.scrollArea()->viewport();
    QImage image;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        ChatMessage card = replyCard(state.subject().path, state.nextExchange(), kept.back().date);
        const auto start = SteadyClock::now();
        state.appendMessage(std::move(card));
        paintFrame(viewport, image);
        times.push_back(msSince(start));
        state.setMessages(kept);
        paintFrame(viewport, image);
    }
    return percentile(times, 0.95);
}

struct PartialFigures {
    double p95 = 0, floor = 0;
    bool ok = false;
};

// 100 partials streamed through the coordinator's running turn, one per
// gate the fake platform passes, each timed from the state's change (a
// slot connected before the view's) to the painted viewport; then the same
// texts on a lone label.
PartialFigures measurePartials(AgentCoordinator& c, DivoZoruzivPanel& panel, FakeModelPlatform& platform,
                               std::vector<std::unique_ptr<testing::Gate>>& gates,
                               const std::shared_ptr<SteadyClock::time_point>& changed, int& partials)
{
    PartialFigures figures;
    std::vector<Step> steps;
    std::vector<std::string> texts;
    for (int i = 1; i <= partialCount; ++i) {
        gates.push_back(std::make_unique<testing::Gate>(false));
        steps.push_back(Step::waitAt(*gates.back()));
        texts.push_back(distinctText(partialLength * static_cast<std::size_t>(i) / partialCount));
        steps.push_back(Step::answer("keep", texts.back()));
    }
    platform.addStream(std::move(steps));

    AdvisorConversation* conversation = panel.conversation();
    QWidget* viewport = conversation->scrollArea()->viewport();
    const auto state = c.current();
    int seen = 0;
    QObject::connect(state.get(), &AgentState::partialChanged, conversation, [&seen, state] {
        if (state->partial()) ++seen;
    });
    c.ask("What does this folder hold?");
    QImage image;
    std::vector<double> times;
    for (int i = 0; i < partialCount; ++i) {
        gates[static_cast<std::size_t>(i)]->open();
        if (!waitUntil([&] { return seen == i + 1; })) {
            std::fprintf(stderr, "partial %d did not arrive (phase %d)\n", i + 1, static_cast<int>(state->phase()));
            return figures;
        }
        paintFrame(viewport, image);
        times.push_back(msSince(*changed));
    }
    waitUntil([&] { return state->phase() == AgentPhase::idle; });
    figures.p95 = percentile(times, 0.95);
    partials = seen;

    // The floor: the same texts on a label alone, in a widget of the
    // viewport's size.
    QWidget alone;
    alone.resize(viewport->size());
    auto* column = new QVBoxLayout(&alone);
    column->setContentsMargins(16, 16, 16, 16);
    auto* label = new QLabel(&alone);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(textFont(TextStyle::body));
    column->addWidget(label);
    column->addStretch(1);
    alone.show();
    QCoreApplication::processEvents();
    std::vector<double> floors;
    for (const std::string& text : texts) {
        const auto start = SteadyClock::now();
        label->setText(QString::fromStdString(text));
        paintFrame(&alone, image);
        floors.push_back(msSince(start));
    }
    figures.floor = percentile(floors, 0.95);
    figures.ok = true;
    return figures;
}

double scrollP95(AdvisorConversation& conversation)
{
    QScrollBar* bar = conversation.scrollArea()->verticalScrollBar();
    QWidget* viewport = conversation.scrollArea()->viewport();
    QImage image;
    paintFrame(viewport, image);
    std::vector<double> frames;
    for (int i = 0; i < 60; ++i) {
        const auto start = SteadyClock::now();
        bar->setValue(bar->maximum() * (59 - i) / 59);
        paintFrame(viewport, image);
        frames.push_back(msSince(start));
    }
    return percentile(frames, 0.95);
}

double historyFilterP95(AgentCoordinator& c, DivoZoruzivPanel& panel, std::size_t& listed)
{
    c.setIsShowingHistory(true);
    if (!waitUntil([&] { return panel.history() && c.allChats().size() == static_cast<std::size_t>(chatCount); })) {
        std::fprintf(stderr, "the history did not load\n");
        return 0;
    }
    AdvisorHistoryList& history = *panel.history();
    QWidget* viewport = history.list()->viewport();
    QImage image;
    paintFrame(viewport, image);
    listed = static_cast<std::size_t>(history.model().rowCount());
    const std::vector<QString> queries = {"p",         "pr",        "pro",        "proj",      "proje",
                                          "projec",    "project",   "project-",   "project-4", "project-42",
                                          "project-4", "project-",  "project-1",  "project-19", "project-199",
                                          "",          "d",         "do",         "dow",       "down",
                                          "x",         "",          "project-49", "project-4", ""};
    std::vector<double> times;
    for (int round = 0; round < 2; ++round) {
        for (const QString& query : queries) {
            const auto start = SteadyClock::now();
            history.searchField()->setText(query);
            paintFrame(viewport, image);
            times.push_back(msSince(start));
        }
    }
    c.setIsShowingHistory(false);
    return percentile(times, 0.95);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Motion::setReduceMotion(true);
    int rounds = 5;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));

    Fixture f;
    if (!prepare(f)) return 1;
    const DiskNode longNode = folderNode(f.longFolder, "project");
    const DiskNode shortNode = folderNode(f.shortFolder, "downloads");
    const std::string longPath = ScanTree::normalizePath(f.longFolder);
    const std::string shortPath = ScanTree::normalizePath(f.shortFolder);
    constexpr std::size_t longMessages = 2 * longExchanges;
    constexpr std::size_t shortMessages = 2 * shortExchanges;

    // open: a fresh coordinator each round, its store open before the time.
    std::vector<double> opens;
    for (int round = 0; round < rounds; ++round) {
        auto platform = std::make_shared<FakeModelPlatform>();
        auto coordinator = makeCoordinator(f, platform);
        QImage image;
        const auto start = SteadyClock::now();
        DivoZoruzivPanel panel(*coordinator, longNode, AdvisorActionHandler{}, f.clock);
        panel.resize(360, 760);
        panel.show();
        if (!waitUntil([&] { return showsChat(*coordinator, panel, longPath, longMessages); })) {
            std::fprintf(stderr, "the long chat did not open\n");
            return 1;
        }
        paintFrame(panel.conversation()->scrollArea()->viewport(), image);
        opens.push_back(msSince(start));
    }

    // The rest over one coordinator. A slot connected to each new state
    // before the panel's view is built marks when a partial changed.
    auto platform = std::make_shared<FakeModelPlatform>();
    auto coordinator = makeCoordinator(f, platform);
    auto changed = std::make_shared<SteadyClock::time_point>();
    QObject::connect(coordinator.get(), &AgentCoordinator::currentChanged, coordinator.get(), [&coordinator, changed] {
        if (const auto& state = coordinator->current())
            QObject::connect(state.get(), &AgentState::partialChanged, state.get(),
                             [changed] { *changed = SteadyClock::now(); });
    });
    DivoZoruzivPanel panel(*coordinator, shortNode, AdvisorActionHandler{}, f.clock);
    panel.resize(360, 760);
    panel.show();
    if (!waitUntil([&] { return showsChat(*coordinator, panel, shortPath, shortMessages); })) {
        std::fprintf(stderr, "the short chat did not open\n");
        return 1;
    }
    const double append10 = appendP95(*panel.conversation(), 40);
    panel.setNode(longNode);
    if (!waitUntil([&] { return showsChat(*coordinator, panel, longPath, longMessages); })) {
        std::fprintf(stderr, "the long chat did not open\n");
        return 1;
    }
    const double append100 = appendP95(*panel.conversation(), 40);
    const double scroll = scrollP95(*panel.conversation());
    std::vector<std::unique_ptr<testing::Gate>> gates;
    int partials = 0;
    const PartialFigures partial = measurePartials(*coordinator, panel, *platform, gates, changed, partials);
    std::size_t listed = 0;
    const double history = historyFilterP95(*coordinator, panel, listed);
    for (auto& gate : gates) gate->open();

    std::printf("open_ms=%.1f append_ms_p95_10=%.3f append_ms_p95_100=%.3f append_ratio=%.2f partial_ms_p95=%.3f "
                "partial_floor_ms=%.3f partial_ratio=%.2f partials=%d scroll_frame_ms_p95=%.3f "
                "history_filter_ms_p95=%.3f history_chats=%zu frame_budget_ms=16.7 rounds=%d peak_rss_mb=%.1f\n",
                bench::median(opens), append10, append100, append100 / std::max(append10, 1e-9), partial.p95,
                partial.floor, partial.p95 / std::max(partial.floor, 1e-9), partials, scroll, history, listed, rounds,
                bench::peakRssMb());
    panel.hide();
    std::filesystem::remove_all(f.root);
    return partial.ok ? 0 : 1;
}
