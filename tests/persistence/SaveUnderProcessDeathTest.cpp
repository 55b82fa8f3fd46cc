// Saved maps under process death: a real process (the saver child) restores
// and saves maps through the persistence coordinator and is killed with
// SIGKILL, at random moments and at points it is told to stop at; after
// every death the launch restore runs in this process and must bring back
// the map last saved or the one that was being saved, never a torn one and
// never the temporary file, with a database that passes its integrity check.

#include "SaverChildProtocol.h"

#include "persistence/FailureRecord.h"
#include "persistence/PersistenceCoordinator.h"
#include "persistence/TreeFileFormat.h"
#include "support/SqlitePeek.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace brackwyn {
namespace {

namespace saver = testing::saver;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string guardSentence =
    "Brackwyn stopped while opening your last scan 3 times in a row, so it was set aside. Scan Now to rebuild it.";

using brackwyn::testing::exists;

// A memory file system where there is one: what a killed process leaves is
// the same there (the page cache outlives the process), and the test's time
// goes to the saves rather than to other programs' disk traffic.
testing::TempDir dataFolderBase()
{
    if (::access("/dev/shm", W_OK) == 0) return testing::TempDir("/dev/shm");
    return testing::TempDir();
}

// The saver child, and the pipes to it: commands in, report lines out.
// Each start() forks one saver; kill() ends it with SIGKILL.
class SaverChild {
public:
    struct Line {
        std::string text;
        Clock::time_point at;
    };

    explicit SaverChild(const std::string& dataFolder)
    {
        int report[2], commands[2];
        if (::pipe2(report, O_CLOEXEC) != 0) return;
        if (::pipe2(commands, O_CLOEXEC) != 0) {
            ::close(report[0]);
            ::close(report[1]);
            return;
        }
        readFd_ = report[0];
        commandFd_ = commands[1];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, commands[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, report[1], saver::reportDescriptor);
        std::string program = BRACKWYN_SAVER_CHILD;
        std::string folder = dataFolder;
        char* argv[] = {program.data(), folder.data(), nullptr};
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Only the child holds the other ends now: its end closes the pipe.
        ::close(commands[0]);
        ::close(report[1]);
    }
    ~SaverChild()
    {
        if (saver_ > 0 && !saverEnded_) ::kill(saver_, SIGKILL);
        if (commandFd_ >= 0) ::close(commandFd_);
        if (pid_ > 0) {
            pump(Clock::now() + 10s, [&] { return closed_; });
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (readFd_ >= 0) ::close(readFd_);
    }
    SaverChild(const SaverChild&) = delete;
    SaverChild& operator=(const SaverChild&) = delete;

    // Forks a saver that restores (or, given the generation on disk, goes
    // straight to its saves), stops at the n-th visit of `stopPoint`
    // ("none": never) and saves `saves` maps; true once it runs.
    bool start(const std::string& stopPoint = "none", int stopAtVisit = 0, int saves = 1000,
               std::optional<std::uint64_t> onDisk = std::nullopt)
    {
        if (pid_ <= 0 || readFd_ < 0 || commandFd_ < 0) return false;
        round_ = lines_.size();
        saver_ = -1;
        saverEnded_ = false;
        const std::string command = stopPoint + " " + std::to_string(stopAtVisit) + " " + std::to_string(saves) +
                                    " " + (onDisk ? std::to_string(*onDisk) : "restore") + "\n";
        if (::write(commandFd_, command.data(), command.size()) != static_cast<ssize_t>(command.size()))
            return false;
        if (!waitFor("saver ")) return false;
        for (std::size_t i = round_; i < lines_.size(); ++i)
            if (lines_[i].text.starts_with("saver ")) saver_ = std::stoi(lines_[i].text.substr(6));
        return saver_ > 0;
    }

    // Reads lines of this saver until one begins with `prefix`. A real
    // process, so the wait is bounded rather than injected.
    bool waitFor(const std::string& prefix, std::chrono::milliseconds timeout = 30s)
    {
        std::size_t next = round_;
        return pump(Clock::now() + timeout, [&] {
            for (; next < lines_.size(); ++next)
                if (lines_[next].text.starts_with(prefix)) return true;
            return false;
        });
    }

    // Keeps reading for `duration`, so the saver never blocks on a full
    // pipe while it runs.
    void readFor(std::chrono::nanoseconds duration) { pump(Clock::now() + duration, nullptr); }

    // SIGKILL, then everything the saver wrote before it died. True when
    // the signal is what ended it.
    bool kill()
    {
        if (saver_ <= 0) return false;
        // The saver is the child's, unreaped until the child hears of its
        // end, so its pid cannot have been reused.
        ::kill(saver_, SIGKILL);
        return ended() == "ended signal " + std::to_string(SIGKILL);
    }

    // How the saver ended ("ended exit 0", "ended signal 9"), once it has.
    std::string ended()
    {
        if (!waitFor("ended ", 60s)) return "still running";
        saverEnded_ = true;
        for (std::size_t i = round_; i < lines_.size(); ++i)
            if (lines_[i].text.starts_with("ended ")) return lines_[i].text;
        return {};
    }

    // The lines of the current saver.
    std::vector<Line> lines() const
    {
        return {lines_.begin() + static_cast<std::ptrdiff_t>(round_), lines_.end()};
    }

    std::string transcript() const
    {
        std::string out = "\n";
        for (const Line& line : lines()) out += "  " + line.text + "\n";
        return out;
    }

private:
    bool pump(Clock::time_point until, const std::function<bool()>& done)
    {
        for (;;) {
            if (done && done()) return true;
            if (closed_) return false;
            const auto left = until - Clock::now();
            if (left <= 0ns) return false;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            pollfd pfd{readFd_, POLLIN, 0};
            if (::ppoll(&pfd, 1, &timeout, nullptr) <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(readFd_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                closed_ = true;
                continue;
            }
            const auto now = Clock::now();
            partial_.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t end; (end = partial_.find('\n')) != std::string::npos; partial_.erase(0, end + 1))
                lines_.push_back({partial_.substr(0, end), now});
        }
    }

    pid_t pid_ = -1;
    pid_t saver_ = -1;
    bool saverEnded_ = false;
    int readFd_ = -1;
    int commandFd_ = -1;
    bool closed_ = false;
    std::size_t round_ = 0;
    std::string partial_;
    std::vector<Line> lines_;
};

struct SavedMap {
    std::uint64_t generation = 0;
    saver::Identity identity;
    friend bool operator==(const SavedMap&, const SavedMap&) = default;
};

std::string text(const std::optional<SavedMap>& map)
{
    if (!map) return "none";
    return "generation " + std::to_string(map->generation) + ", " + std::to_string(map->identity.nodes) +
           " nodes, fingerprint " + std::to_string(map->identity.fingerprint);
}

SavedMap readMap(std::istringstream& in)
{
    SavedMap map;
    in >> map.generation >> map.identity.nodes >> map.identity.fingerprint;
    return map;
}

// The phases of a save, in order, by the line that begins each: "saving"
// begins "mark", "phase write" begins "write", and so on.
const std::vector<std::string> savePhases{"mark", "write", "flushed", "renamed", "rows", "history"};

// What a saver's lines say it had done when it died.
struct Progress {
    std::string restoredKind;              // loaded, interrupted, rescan, clean, first
    std::optional<SavedMap> restored;      // the map its launch restore brought back
    std::string restoreSentence;           // the sentence of a rescan
    std::optional<SavedMap> lastSaved;     // the newest map whose save returned, else the restored one
    std::optional<SavedMap> inProgress;    // a save that started and did not return
    std::string phase;                     // restore, read, idle, or one of savePhases
    int saves = 0;                         // saves that returned
    // How long each phase of a save lasted, summed over the saves, as the
    // lines arrived.
    std::map<std::string, Clock::duration> phaseTimes;

    // `onDisk`: the map on disk when the saver started without a restore.
    explicit Progress(const std::vector<SaverChild::Line>& lines, std::optional<SavedMap> onDisk = std::nullopt)
        : lastSaved(onDisk), phase("idle")
    {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto& line = lines[i];
            const std::string before = phase;
            std::istringstream in(line.text);
            std::string word;
            in >> word;
            if (word == "phase") {
                in >> phase;
            } else if (word == "restored") {
                in >> restoredKind;
                if (restoredKind == "loaded" || restoredKind == "interrupted") {
                    restored = readMap(in);
                    lastSaved = restored;
                } else if (restoredKind == "rescan") {
                    std::getline(in >> std::ws, restoreSentence);
                }
                phase = "idle";
            } else if (word == "saving") {
                inProgress = readMap(in);
                phase = "mark";
            } else if (word == "saved") {
                lastSaved = inProgress;
                inProgress.reset();
                phase = "idle";
                ++saves;
            }
            if (i > 0 && std::find(savePhases.begin(), savePhases.end(), before) != savePhases.end())
                phaseTimes[before] += line.at - lines[i - 1].at;
        }
    }
};

class SaveUnderProcessDeath : public ::testing::Test {
public:
    void SetUp() override
    {
        previousSink_ = FailureRecord::setFailureSink([this](const FailureRecord::Failure& f) {
            std::lock_guard lock(failuresMutex_);
            failures_.push_back(f.identifier);
        });
    }
    void TearDown() override { FailureRecord::setFailureSink(previousSink_); }

    std::vector<std::string> takeFailures()
    {
        std::lock_guard lock(failuresMutex_);
        return std::exchange(failures_, {});
    }

    // A launch restore in this process, as the next start of the
    // application would run it; the coordinator (and the lock) is gone
    // again when it returns.
    RestoreResult launch()
    {
        PersistenceCoordinator coordinator(std::make_shared<DataDirectory>(root));
        return coordinator.restoreAtLaunch().get();
    }

    // A save in this process, for the tests that start from a saved map.
    SavedMap saveHere(std::uint64_t generation)
    {
        const ScanTree tree = saver::buildTree(static_cast<int>(generation % 2));
        PersistenceCoordinator coordinator(std::make_shared<DataDirectory>(root));
        coordinator.restoreAtLaunch().get();
        const auto saved = coordinator
                               .save(tree, true, saver::rootPath, testing::factsFor(tree), generation,
                                     saver::volumeUUID(), saver::historyUUID(), VolumeRole::startup, true)
                               .get();
        EXPECT_TRUE(saved.has_value());
        return {generation, saver::identify(tree)};
    }

    std::optional<ScanStateRecord> stateRow()
    {
        auto store = MetadataStore::create(paths.databasePath());
        if (!store) return std::nullopt;
        const auto volume = (*store)->volume(PersistenceCoordinator::uuidText(saver::volumeUUID()));
        if (!volume || !volume->id) return std::nullopt;
        return (*store)->scanState(*volume->id);
    }

    std::string integrity()
    {
        return testing::SqlitePeek(paths.databasePath()).text("PRAGMA integrity_check;");
    }

    // After a death: the restore, then the files it must not trust or keep.
    // The map it brings back is the one the saver's phase allows: before
    // the rename the last saved map (reopened as interrupted once the
    // running row is in), after it the new one (rolled forward, or loaded
    // once its rows are in); never a torn one, never the temporary file,
    // never a rescan. `reread`: a later launch has done its repairs and
    // died inside its read since, so the map is the same but simply loads.
    std::optional<SavedMap> expectRestoredAfterDeath(const Progress& p, bool temporaryLeft, bool reread = false)
    {
        struct Outcome {
            std::optional<SavedMap> map;
            std::string kind;
            bool operator==(const Outcome&) const = default;
        };
        std::vector<Outcome> allowed;
        if (p.phase == "restore" || p.phase == "read" || p.phase == "idle") {
            allowed = {{p.lastSaved, "loaded"}};
        } else if (p.phase == "mark") {
            // Dead before or after the running row went in.
            allowed = {{p.lastSaved, "loaded"}, {p.lastSaved, "interrupted"}};
        } else if (p.phase == "write" || p.phase == "flushed") {
            // A temporary file, even a complete one, is not the map.
            allowed = {{p.lastSaved, "interrupted"}};
            // Without one the writer had not begun, or had already renamed.
            if (!temporaryLeft) allowed.push_back({p.inProgress, "loaded"});
        } else {
            allowed = {{p.inProgress, "loaded"}};
        }
        if (reread)
            for (Outcome& outcome : allowed) outcome.kind = "loaded";

        const RestoreResult result = launch();
        Outcome got;
        if (const auto* loaded = result.as<RestoreResult::Loaded>()) {
            got = {SavedMap{loaded->header.generation, saver::identify(loaded->tree)}, "loaded"};
        } else if (const auto* interrupted = result.as<RestoreResult::Interrupted>()) {
            got = {SavedMap{interrupted->header.generation, saver::identify(interrupted->tree)}, "interrupted"};
            EXPECT_EQ(interrupted->status, ScanStatus::full);
        } else if (const auto* rescan = result.as<RestoreResult::NeedsRescan>()) {
            got.kind = "rescan: " + rescan->reason;
        } else {
            got.kind = "nothing";
        }
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), got), allowed.end())
            << "died in phase " << p.phase << (temporaryLeft ? " with a temporary file" : "") << "; restored "
            << text(got.map) << " (" << got.kind << "); last saved " << text(p.lastSaved) << ", in progress "
            << text(p.inProgress);
        EXPECT_FALSE(exists(paths.tmpTreePath())) << "no temporary file is left";
        EXPECT_FALSE(exists(paths.loadingSentinelPath()));
        EXPECT_FALSE(exists(paths.quarantinedTreePath())) << "no map was set aside";
        EXPECT_EQ(integrity(), "ok");
        const auto failures = takeFailures();
        EXPECT_TRUE(failures.empty()) << failures.front();
        return got.map;
    }

    // A child that dies while its launch restore reads the tree.
    void dieInsideTheRead()
    {
        ASSERT_TRUE(child().start("read", 1));
        ASSERT_TRUE(child().waitFor("paused read")) << child().transcript();
        ASSERT_TRUE(child().kill()) << child().transcript();
    }

    // Started on first use: it builds its two maps once.
    SaverChild& child()
    {
        if (!child_) child_ = std::make_unique<SaverChild>(root);
        return *child_;
    }

    testing::TempDir tmp = dataFolderBase();
    std::string root = tmp.file("data");
    DataDirectory paths{root};

private:
    std::unique_ptr<SaverChild> child_;
    std::mutex failuresMutex_;
    std::vector<std::string> failures_;
    FailureRecord::FailureSink previousSink_;
};

TEST_F(SaveUnderProcessDeath, EveryKillLeavesTheLastSavedMapOrTheOneInProgress)
{
    const auto testStarted = Clock::now();
    std::map<std::string, int> killsByPhase;

    // A saver that saves three maps and ends by itself: the first map on
    // disk, and how long each phase of a save takes here, over which the
    // random kills spread.
    std::optional<SavedMap> onDisk;
    std::map<std::string, Clock::duration> phaseTime;
    {
        ASSERT_TRUE(child().start("none", 0, 3));
        ASSERT_EQ(child().ended(), "ended exit 0") << child().transcript();
        const Progress p(child().lines());
        ASSERT_EQ(p.saves, 3) << child().transcript();
        for (const auto& [phase, time] : p.phaseTimes) phaseTime[phase] = time / 3;
        onDisk = expectRestoredAfterDeath(p, false);
        ASSERT_EQ(onDisk, p.lastSaved);
    }

    // `thenInsideTheRead`: before the launch here, a launch in a saver does
    // its repairs (roll forward, the row made idle, the temporary file
    // removed) and dies inside its read; the launch here must still find
    // the same map, which now simply loads.
    const auto killAndCheck = [&](const std::string& label, bool thenInsideTheRead = false) {
        ASSERT_TRUE(child().kill()) << child().transcript();
        const bool temporaryLeft = exists(paths.tmpTreePath());
        const Progress p(child().lines(), onDisk);
        // A launch in the saver starts from what the restore before it
        // brought back.
        if (!p.restoredKind.empty()) {
            ASSERT_EQ(p.restored, onDisk) << child().transcript();
        }
        ++killsByPhase[label.empty() ? p.phase + (temporaryLeft ? " (temporary file left)" : "") : label];
        std::optional<DataDirectory::LoadAttempts> attempts;
        if (thenInsideTheRead) {
            ASSERT_TRUE(child().start("read", 1));
            ASSERT_TRUE(child().waitFor("paused read")) << child().transcript();
            ASSERT_TRUE(child().kill()) << child().transcript();
            ++killsByPhase["chosen: inside the next launch's read"];
            attempts = paths.readLoadAttempts();
            ASSERT_TRUE(attempts.has_value());
            EXPECT_EQ(attempts->count, 1);
        }
        const auto restored = expectRestoredAfterDeath(p, temporaryLeft, thenInsideTheRead);
        ASSERT_TRUE(restored.has_value()) << child().transcript();
        if (attempts) {
            EXPECT_EQ(attempts->generation, restored->generation) << "the dead launch read this map";
        }
        onDisk = restored;
    };

    // Chosen points: right before and right after the rename, right before
    // the finishing rows, and the step boundaries either side, in a first
    // save and in a later one, which a death inside the next launch's read
    // follows.
    for (const std::string point : {"write", "flushed", "renamed", "rows", "history"}) {
        for (const int visit : {1, 2}) {
            SCOPED_TRACE("stopped at " + point + ", visit " + std::to_string(visit));
            ASSERT_TRUE(child().start(point, visit));
            ASSERT_TRUE(child().waitFor("paused")) << child().transcript();
            killAndCheck("chosen: " + point, visit == 2);
            if (HasFatalFailure()) return;
        }
    }

    // Random moments: a phase of the first save drawn at random, then a
    // random moment from the line that begins it to a little past its usual
    // length, so that the short phases around the rename are hit as well
    // as the long write. These savers skip their own launch restore: this
    // test's restore has just run, and a kill inside it would only cost
    // time.
    // BRACKWYN_KILL_TEST_SEED replays a run whose seed a failure printed.
    const char* seedText = std::getenv("BRACKWYN_KILL_TEST_SEED");
    const auto seed = seedText && *seedText ? static_cast<std::uint32_t>(std::strtoul(seedText, nullptr, 10))
                                            : std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> aim(0, savePhases.size() - 1);
    for (int kill = 0; kill < 40; ++kill) {
        SCOPED_TRACE("random kill " + std::to_string(kill) + ", seed " + std::to_string(seed));
        const std::string phase = savePhases[aim(random)];
        const auto span = std::chrono::duration_cast<std::chrono::nanoseconds>(phaseTime[phase] * 5 / 4);
        std::uniform_int_distribution<std::int64_t> delay(0, std::max<std::int64_t>(span.count(), 100'000));
        ASSERT_TRUE(child().start("none", 0, 1000, onDisk->generation));
        ASSERT_TRUE(child().waitFor(phase == "mark" ? "saving" : "phase " + phase)) << child().transcript();
        child().readFor(std::chrono::nanoseconds(delay(random)));
        killAndCheck("");
        if (HasFatalFailure()) return;
    }

    const auto seconds = std::chrono::duration<double>(Clock::now() - testStarted).count();
    std::string summary;
    int kills = 0;
    for (const auto& [phase, count] : killsByPhase) {
        summary += "\n  " + phase + ": " + std::to_string(count);
        kills += count;
    }
    Clock::duration saveTime{};
    for (const auto& [phase, time] : phaseTime) saveTime += time;
    std::printf("[ kill test ] %d kills in %.1f s (one save took %.1f ms, seed %u); kills by phase:%s\n", kills,
                seconds, std::chrono::duration<double, std::milli>(saveTime).count(), seed, summary.c_str());
    RecordProperty("kills", kills);
    RecordProperty("seconds", std::to_string(seconds));
}

// A map set aside leaves a state row that no longer names it, so a save of
// the next session (generation 1 again) that dies after its rename rolls
// forward instead of being thrown away against the old generation.
TEST_F(SaveUnderProcessDeath, AMapSavedAfterAQuarantineSurvivesADeathAfterItsRename)
{
    struct Case {
        const char* name;
        std::function<void()> setAside;  // makes the next launch set the saved map aside
        std::string sentencePrefix;
    };
    const std::vector<Case> cases{
        {"three deaths inside the read",
         [&] {
             for (int death = 1; death <= 3; ++death) {
                 dieInsideTheRead();
                 const auto attempts = paths.readLoadAttempts();
                 ASSERT_TRUE(attempts.has_value());
                 EXPECT_EQ(attempts->count, death);
                 EXPECT_EQ(attempts->generation, 5u);
             }
         },
         guardSentence},
        {"a body that fails its checksum",
         [&] {
             std::fstream f(paths.currentTreePath(), std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(static_cast<std::streamoff>(TreeFileFormat::sectionAlignment) + 2);  // inside the first section
             f.put('\x7f');
         },
         "Failed to read tree file: Section 1 CRC mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root);
        const SavedMap old = saveHere(5);
        c.setAside();
        if (HasFatalFailure()) return;

        // The next launch sets the map aside, says why, and its session
        // saves generation 1; the process dies right after the rename.
        ASSERT_TRUE(child().start("renamed", 1));
        ASSERT_TRUE(child().waitFor("paused renamed")) << child().transcript();
        ASSERT_TRUE(child().kill()) << child().transcript();
        const Progress p(child().lines());
        EXPECT_EQ(p.restoredKind, "rescan");
        EXPECT_TRUE(p.restoreSentence.starts_with(c.sentencePrefix)) << p.restoreSentence;
        ASSERT_TRUE(p.inProgress.has_value());
        EXPECT_EQ(p.inProgress->generation, 1u);

        const RestoreResult result = launch();
        const auto* loaded = result.as<RestoreResult::Loaded>();
        ASSERT_NE(loaded, nullptr) << (result.is<RestoreResult::NeedsRescan>()
                                           ? result.as<RestoreResult::NeedsRescan>()->reason
                                           : std::string("not a rescan"));
        EXPECT_EQ((SavedMap{loaded->header.generation, saver::identify(loaded->tree)}), *p.inProgress);
        const auto header = TreeFileReader().readHeader(paths.quarantinedTreePath());
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->generation, old.generation) << "the map set aside stays the old one";
        const auto state = stateRow();
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(state->treeGeneration, 1);
        EXPECT_EQ(state->scanStatus, ScanStatus::idle);
        EXPECT_FALSE(exists(paths.tmpTreePath()));
        EXPECT_EQ(integrity(), "ok");
        takeFailures();
    }
}

TEST_F(SaveUnderProcessDeath, TheCrashLoopGuardSetsAMapAsideOnTheThirdDeathInsideTheRead)
{
    const SavedMap saved = saveHere(3);

    // Two deaths: the third launch still reads the map, and the count ends.
    dieInsideTheRead();
    dieInsideTheRead();
    ASSERT_EQ(paths.readLoadAttempts().value().count, 2);
    {
        const RestoreResult result = launch();
        const auto* loaded = result.as<RestoreResult::Loaded>();
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ((SavedMap{loaded->header.generation, saver::identify(loaded->tree)}), saved);
        EXPECT_FALSE(exists(paths.loadingSentinelPath()));
        EXPECT_TRUE(takeFailures().empty());
    }

    // Three deaths: the fourth launch sets the map aside unread, in the
    // guard's own words, and the row forgets it.
    for (int death = 0; death < 3; ++death) dieInsideTheRead();
    ASSERT_EQ(paths.readLoadAttempts().value().count, 3);
    {
        const RestoreResult result = launch();
        const auto* rescan = result.as<RestoreResult::NeedsRescan>();
        ASSERT_NE(rescan, nullptr);
        EXPECT_EQ(rescan->reason, guardSentence);
        EXPECT_FALSE(exists(paths.currentTreePath()));
        EXPECT_FALSE(exists(paths.loadingSentinelPath()));
        const auto header = TreeFileReader().readHeader(paths.quarantinedTreePath());
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->generation, saved.generation);
        EXPECT_EQ(takeFailures(), std::vector<std::string>{"persistence.restore_crash_loop"});
        const auto state = stateRow();
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(state->treeGeneration, std::nullopt);
        EXPECT_EQ(integrity(), "ok");
    }

    // The launch after that has nothing to open, and does not claim that a
    // map went missing from the disk.
    const RestoreResult next = launch();
    EXPECT_TRUE(next.is<RestoreResult::CleanStart>())
        << (next.is<RestoreResult::NeedsRescan>() ? next.as<RestoreResult::NeedsRescan>()->reason : "");
    EXPECT_TRUE(exists(paths.quarantinedTreePath()));
}

}  // namespace
}  // namespace brackwyn
