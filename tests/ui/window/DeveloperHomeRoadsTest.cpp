// A developer's home, made with the real tools (support/DeveloperHome.h),
// scanned as the person's own home folder in the window with a real
// explorer, Collector and cleanup service: every road that offers a
// one-click cleanup offers what comes back by itself or by the tool's
// ordinary command (npm install, cargo build, pip, the browser), each as
// one item with the reason the person reads, and nothing that breaks the
// home: no part of an installed package, no tool's programs or token, no
// build folder holding a file of the person's.
//
// The home must be the person's real home folder for the rules about the
// home (~/.npm, ~/.cargo/registry) and for the places the removal refuses
// whole (~/.cache): the test runs itself again in a mount namespace of its
// own whose user database gives the person the fixture as their home.

#include "app/AppModels.h"
#include "assistant/facts/AdvisorSuggestion.h"
#include "assistant/facts/LiveAgentDataSource.h"
#include "config/Formatting.h"
#include "platform/PathText.h"
#include "platform/System.h"
#include "removal/AccessPreflight.h"
#include "removal/CleanupService.h"
#include "services/RealStorageScanner.h"
#include "shell/AppEnvironment.h"
#include "support/Await.h"
#include "support/DeveloperHome.h"
#include "support/PrivateMounts.h"
#include "support/ScriptedAuthenticator.h"
#include "support/WindowFixture.h"
#include "ui/kit/Text.h"
#include "ui/review/HighlightRow.h"
#include "ui/review/HighlightViews.h"
#include "ui/review/HighlightsPanel.h"
#include "ui/review/ReviewList.h"
#include "ui/review/StageReviewSheet.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/sidebar/StorageSummaryView.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace brackwyn;
using namespace brackwyn::testing;

// Named apart from the other roads' tests built in one unit with them.
namespace developer_home_roads {

// Where the outer run tells the run in the namespace where the home is.
constexpr const char* homeVariable = "BRACKWYN_TEST_DEVELOPER_HOME";

const std::string projectArtifact = "Matched a known project artifact with its project marker.";
const std::string knownCache = "Matched a known cache or generated-data location.";
const std::string pythonPlace = "Matched a Python cache or environment location.";

using Verdict = AdvisorAnswer::Verdict;

// One folder or file of the home: whether Free Up offers it as one item,
// as which category and with which reason, and what the assistant
// suggests for it.
struct Row {
    const char* relative;
    std::optional<DevBloatFilter> offeredAs;
    std::string evidence;
    Verdict assistant;
};

const std::vector<Row>& table()
{
    using F = DevBloatFilter;
    static const std::vector<Row> rows{
        // What `npm install`, the build, cargo, pip and the browsers bring back.
        {"code/webapp/node_modules", F::nodeJS, projectArtifact, Verdict::safeToRemove},
        {"code/webapp/dist", F::buildArtifacts, projectArtifact, Verdict::safeToRemove},
        {"code/rustapp/target", F::buildArtifacts, projectArtifact, Verdict::safeToRemove},
        {"code/javaapp/target", F::buildArtifacts, projectArtifact, Verdict::safeToRemove},
        {"code/pyproj/.venv", F::python, pythonPlace, Verdict::safeToRemove},
        {"code/pyproj/src/pyproj/__pycache__", F::python, pythonPlace, Verdict::safeToRemove},
        {".cache/pip", F::python, pythonPlace, Verdict::safeToRemove},
        {".cache/mozilla", F::browserCaches, knownCache, Verdict::safeToRemove},
        {".cache/google-chrome", F::browserCaches, knownCache, Verdict::safeToRemove},
        {".cache/go-build", F::rustGo, knownCache, Verdict::safeToRemove},
        {".cargo/registry", F::rustGo, knownCache, Verdict::safeToRemove},
        {".cargo/git", F::rustGo, knownCache, Verdict::safeToRemove},
        {".npm", F::nodeJS, projectArtifact, Verdict::safeToRemove},
        // Cargo's home holds the toolchain's programs and the registry
        // token beside its caches; rustup's the toolchains themselves.
        {".cargo", std::nullopt, "", Verdict::partlySafe},
        {".cargo/bin", std::nullopt, "", Verdict::reviewFirst},
        {".cargo/credentials.toml", std::nullopt, "", Verdict::reviewFirst},
        {".rustup", std::nullopt, "", Verdict::reviewFirst},
        // The removal does not take ~/.cache whole; a cache no rule names is
        // not offered on its own, though it comes back.
        {".cache", std::nullopt, "", Verdict::protected_},
        {".cache/fontconfig", std::nullopt, "", Verdict::safeToRemove},
        // Parts of installed packages.
        {"code/webapp/node_modules/next", std::nullopt, "", Verdict::reviewFirst},
        {"code/webapp/node_modules/next/dist", std::nullopt, "", Verdict::reviewFirst},
        {"code/webapp/node_modules/react/dist", std::nullopt, "", Verdict::reviewFirst},
        {"code/webapp/node_modules/next/node_modules", std::nullopt, "", Verdict::reviewFirst},
        {"code/webapp/node_modules/.cache", std::nullopt, "", Verdict::reviewFirst},
        // Build folders holding the person's photo and notes.
        {"code/site/dist", std::nullopt, "", Verdict::reviewFirst},
        {"code/rustnotes/target", std::nullopt, "", Verdict::reviewFirst},
        // The person's own things and the browser's profile.
        {".config/google-chrome", std::nullopt, "", Verdict::reviewFirst},
        {".local/share/Trash", std::nullopt, "", Verdict::protected_},
        {"Downloads/tool_1.0_amd64.deb", std::nullopt, "", Verdict::reviewFirst},
        {"Downloads/debian-12-netinst.iso", std::nullopt, "", Verdict::reviewFirst},
        {"Videos/holiday.mp4", std::nullopt, "", Verdict::reviewFirst},
        {"Documents/plan.odt", std::nullopt, "", Verdict::reviewFirst},
    };
    return rows;
}

class DeveloperHomeRoadsTest : public WindowFixture {
protected:
    ~DeveloperHomeRoadsTest() override
    {
        view.reset();
        window.reset();
        batchPool.waitForDone();
    }

    // Outer run: makes the home with the real tools and runs the test
    // again in the namespace. False when the test is done here.
    bool prepareOrRunInside()
    {
        if (insidePrivateMounts()) return true;
        if (const std::string missing = DeveloperHome::make(tree.path()); !missing.empty()) {
            skipReason = missing;
            return false;
        }
        // The user database with the fixture as the home folder of the
        // person the test runs as there (root, or the user mapped to it).
        std::ifstream users("/etc/passwd");
        std::string line, withHome;
        bool found = false;
        while (std::getline(users, line)) {
            std::vector<std::string> fields;
            std::stringstream split(line);
            for (std::string field; std::getline(split, field, ':');) fields.push_back(field);
            if (fields.size() >= 7 && fields[2] == "0") {
                fields[5] = tree.path();
                line.clear();
                for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? ":" : "") + fields[i];
                found = true;
            }
            withHome += line + "\n";
        }
        if (!found) withHome += "root:x:0:0:root:" + tree.path() + ":/bin/sh\n";
        const std::string passwd = data.write("passwd", withHome);
        ::setenv(homeVariable, tree.path().c_str(), 1);
        const PrivateMountsRun run = runInPrivateMounts(180'000, {passwd, "/etc/passwd"});
        ::unsetenv(homeVariable);
        if (!run.ran) {
            skipReason = run.output;
            return false;
        }
        EXPECT_TRUE(run.passed) << run.output;
        return false;
    }

    // Inside: the fixture is the person's home, the window scans it.
    MainExplorerView& enter()
    {
        personHome = platform::realHomePath();
        EXPECT_EQ(personHome, std::getenv(homeVariable)) << "the user database does not give the fixture as home";
        ::setenv("XDG_DATA_HOME", (personHome + "/.local/share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", data.mkdir("config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", data.mkdir("cache").c_str(), 1);
        home = personHome;
        // The window's clock reads now: the tools wrote the home just before.
        scheduler.manualClock().setNow(platform::Clock::system().now());
        make();
        services = std::make_unique<AppEnvironment>(std::make_shared<RealStorageScanner>(), scanService,
                                                    std::make_shared<CleanupService>(), nullptr, PermissionsService{},
                                                    volumes, *persistence);
        return openAndScan(personHome, services.get(), preflight.get());
    }

    std::string at(const std::string& relative) const { return personHome + "/" + relative; }
    DiskNode node(const std::string& relative) { return mappedNode(personHome, at(relative)); }

    std::string skipReason;
    std::string personHome;
    ScriptedAuthenticator authenticator;
    std::unique_ptr<AccessPreflight> preflight = std::make_unique<AccessPreflight>(authenticator, scheduler);
    std::unique_ptr<AppEnvironment> services;
};

QString shown(const std::string& text) { return displayText(text); }

TEST_F(DeveloperHomeRoadsTest, FreeUpOffersWhatComesBackAndNothingThatBreaksTheHome)
{
    if (!prepareOrRunInside()) {
        if (!skipReason.empty()) GTEST_SKIP() << skipReason;
        return;
    }
    MainExplorerView& v = enter();

    std::set<std::string> offered;
    std::map<std::string, const Row*> offeredRows;
    std::map<DevBloatFilter, std::int64_t> offeredBytes;
    std::int64_t total = 0;
    for (const Row& row : table()) {
        if (!row.offeredAs) continue;
        offered.insert(at(row.relative));
        offeredRows[at(row.relative)] = &row;
        const std::int64_t size = node(row.relative).size();
        offeredBytes[*row.offeredAs] += size;
        total += size;
    }
    ASSERT_GT(total, 0);

    // 1. The sidebar's "Free Up" counts them once, and the review it opens
    //    lists each of them, preselected, with its category and reason, and
    //    nothing else.
    FreeUpButton* freeUp = v.sidebarView()->storage()->shownFreeUpButton();
    ASSERT_NE(freeUp, nullptr);
    EXPECT_TRUE(waitFor([&] {
        scheduler.advance(std::chrono::milliseconds(500));
        settleView();
        return freeUp->text() == shown("Free Up " + ByteFormatter::format(total));
    })) << freeUp->text().toStdString();
    freeUp->click();
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return !model->isPreparingFreeUpSpace() && model->pendingStageReview() &&
               qobject_cast<StageReviewSheet*>(view->presentedDialog());
    }));
    auto* review = qobject_cast<StageReviewSheet*>(view->presentedDialog());
    std::set<std::string> listed;
    for (int r = 0; r < review->listModel()->rowCount(); ++r) {
        const StageReview::Item* item = review->listModel()->itemAt(r);
        if (!item) continue;
        const std::string path(item->node.path());
        listed.insert(path);
        const auto row = offeredRows.find(path);
        if (row == offeredRows.end()) continue;
        SCOPED_TRACE(row->second->relative);
        EXPECT_EQ(item->category, *row->second->offeredAs);
        EXPECT_TRUE(item->isPreselected);
        EXPECT_EQ(review->listModel()->index(r).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
        const ReviewRowDelegate::Layout shownRow =
            ReviewRowDelegate::layout(QRect(0, 0, 2000, ReviewRowDelegate::rowHeight()), *item);
        EXPECT_EQ(shownRow.locationText, shown(std::string(title(item->category)) + " \u00B7 " +
                                               platform::PathText::deletingLastPathComponent(path)));
        EXPECT_EQ(shownRow.evidenceText, shown(row->second->evidence));
        EXPECT_EQ(shownRow.tierText, shown("Tier A \u00B7 known"));
    }
    EXPECT_EQ(listed, offered);
    EXPECT_EQ(review->model().selectedItemBytes(), total);
    model->closeStageReview();
    settleView();

    // 2. The highlights: each safe category's row shows what it offers, so
    //    Build Output counts no dependency's dist/ and no vetoed folder.
    HighlightsPanel* panel = v.sidebarView()->highlights();
    ASSERT_NE(panel, nullptr);
    for (const auto& [category, bytes] : offeredBytes) {
        HighlightRow* row = panel->row(category);
        ASSERT_NE(row, nullptr) << rawValue(category);
        EXPECT_TRUE(row->isSafeMarkShown()) << rawValue(category);
        EXPECT_EQ(row->shownBytes(), bytes) << rawValue(category);
    }

    // 3. Filters ▸ "Safe to delete only" shows the same items.
    model->setFilterSafeOnly(true);
    ASSERT_TRUE(waitFor([&] {
        scheduler.advance(std::chrono::seconds(1));
        settleView();
        return model->currentFilterResult() && !model->isFiltering();
    }));
    std::set<std::string> filtered;
    for (const DiskNode& n : model->currentFilterResult()->nodes) filtered.emplace(n.path());
    EXPECT_EQ(filtered, offered);
    model->setFilterSafeOnly(false);
    scheduler.advance(std::chrono::seconds(1));
    settleView();

    // 4. "Stage" with no category on counts and stages the same items.
    QPushButton* stage = panel->summary()->stageButton();
    EXPECT_EQ(stage->text(), shown("Stage " + ByteFormatter::format(total)));
    stage->click();
    ASSERT_TRUE(waitFor([&] {
        settleView();
        return !collector.isStaging() && collector.count() > 0;
    }));
    EXPECT_EQ(stagedPaths(), offered);
    collector.clearAll();

    // 5. The assistant says what comes back by itself where Free Up offers
    //    it, and nowhere it holds something back.
    platform::QtScheduler agentScheduler(nullptr);
    LiveAgentDataSource source(LiveAgentDataSource::liveEnvironment(agentScanView(model.get()), agentScheduler));
    for (const Row& row : table()) {
        SCOPED_TRACE(row.relative);
        const std::string path = at(row.relative);
        const bool folder = std::filesystem::is_directory(std::filesystem::symlink_status(path));
        const ItemFacts facts =
            await(source.facts(AgentSubject(path, platform::PathText::lastPathComponent(path),
                                            folder ? AgentSubject::Kind::folder : AgentSubject::Kind::file)));
        const std::optional<AdvisorSuggestion> suggestion = AdvisorSuggestion::suggest(facts, Date::clock::now());
        ASSERT_TRUE(suggestion);
        EXPECT_EQ(suggestion->verdict, row.assistant) << suggestion->reason;
        if (row.assistant == Verdict::safeToRemove) EXPECT_TRUE(suggestion->reason.starts_with("it comes back by itself"));
        if (row.assistant == Verdict::partlySafe) {
            std::set<std::string> parts;
            for (const ChildFact& part : suggestion->safeParts) parts.insert(part.name);
            EXPECT_EQ(parts, (std::set<std::string>{"registry", "git"}));
        }
    }
}

}  // namespace developer_home_roads
