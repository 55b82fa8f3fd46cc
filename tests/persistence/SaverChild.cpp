// A process that keeps its map as the application does: it restores the
// saved map at launch, then saves two maps in turn, each one generation
// above the last, through the persistence coordinator, and reports every
// step on descriptor 3 (see SaverChildProtocol.h). The tests kill it with
// SIGKILL at random moments or at a point it was told to stop at.
//
//   brackwyn_saver_child <data folder>
//
// Starting a sanitized program and building two maps of 20,000 nodes costs
// more than a whole save, and a test kills dozens of these processes, so
// this program does that once and then forks one saver per line read from
// its standard input: "<stop point|none> <stop at its n-th visit> <saves>
// <restore|generation>". A saver restores at launch as the application
// does, or, given the generation on disk, goes straight to its saves (the
// test's own launch restore has just run).
// Each saver is a process of its own with its own coordinator, lock and
// database connection; the program reaps it and reports how it ended.

#include "SaverChildProtocol.h"

#include "persistence/PersistenceCoordinator.h"
#include "platform/SanitizerDefaults.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

using namespace brackwyn;
namespace saver = brackwyn::testing::saver;

namespace {

std::string stopPoint;
int stopAtVisit = 0;
std::map<std::string, int> visits;

void report(const std::string& line)
{
    const std::string text = line + "\n";
    // One write per line: a line is in the pipe whole, or not at all.
    if (::write(saver::reportDescriptor, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(3);
}

// Reports the phase; at the chosen point, stops for good.
void enter(const std::string& point)
{
    report("phase " + point);
    if (point == stopPoint && ++visits[point] == stopAtVisit) {
        report("paused " + point);
        for (;;) ::pause();
    }
}

std::string describeMap(const ScanTree& tree, const TreeFileHeader& header)
{
    const saver::Identity id = saver::identify(tree);
    return std::to_string(header.generation) + " " + std::to_string(id.nodes) + " " + std::to_string(id.fingerprint);
}

std::string restoreLine(const RestoreResult& restored)
{
    if (const auto* loaded = restored.as<RestoreResult::Loaded>())
        return "restored loaded " + describeMap(loaded->tree, loaded->header);
    if (const auto* interrupted = restored.as<RestoreResult::Interrupted>())
        return "restored interrupted " + describeMap(interrupted->tree, interrupted->header);
    if (const auto* rescan = restored.as<RestoreResult::NeedsRescan>()) return "restored rescan " + rescan->reason;
    if (restored.is<RestoreResult::InterruptedFirstScan>()) return "restored first";
    return "restored clean";
}

// One saver: the launch restore unless the generation on disk is given,
// then `saves` saves.
int runSaver(const std::string& dataFolder, const ScanTree (&maps)[2], const saver::Identity (&identities)[2],
             int saves, std::optional<std::uint64_t> onDisk)
{
    PersistenceEnvironment env;
    env.readTree = [](const std::string& path) {
        enter("read");
        return TreeFileReader().read(path);
    };
    // The writer flushes the temporary file before its rename and the
    // folder right after it: the two points on either side of the rename.
    TreeFileWriter::Hooks hooks;
    hooks.flush = [](int fd) {
        struct stat st {};
        const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        if (folder) enter("renamed");
        const int error = TreeFileWriter::defaultFlush(fd);
        if (!folder) enter("flushed");
        return error;
    };
    env.writeTree = [writer = TreeFileWriter(std::move(hooks))](const TreeWriteRequest& r) {
        return writer.write(r.tree, r.isComplete, r.rootPath, r.scanDirectory, r.generation, r.volumeUUID,
                            r.fseventsDatabaseUUID, r.lastFSEventID, r.fullScanDurationMs, r.osBuild, r.volumes);
    };
    env.saveStepReached = [](SaveStep step) {
        switch (step) {
        case SaveStep::runningMarked: enter("write"); break;
        case SaveStep::treeWritten: enter("rows"); break;
        case SaveStep::finishedMarked: enter("history"); break;
        }
    };
    PersistenceCoordinator coordinator(std::make_shared<DataDirectory>(dataFolder), env);

    std::uint64_t generation = onDisk.value_or(0);
    if (onDisk) {
        // The application opened its database at launch; so does this
        // saver, so that its first save takes as long as any other.
        coordinator.scanState(saver::volumeUUID()).get();
    } else {
        report("phase restore");
        const RestoreResult restored = coordinator.restoreAtLaunch().get();
        report(restoreLine(restored));
        if (const auto* loaded = restored.as<RestoreResult::Loaded>()) generation = loaded->header.generation;
        if (const auto* interrupted = restored.as<RestoreResult::Interrupted>())
            generation = interrupted->header.generation;
    }

    // The session's rule: each save is one generation above the last saved
    // or restored map.
    for (int i = 0; i < saves; ++i) {
        ++generation;
        const int which = static_cast<int>(generation % 2);
        report("saving " + std::to_string(generation) + " " + std::to_string(identities[which].nodes) + " " +
               std::to_string(identities[which].fingerprint));
        const auto saved = coordinator
                               .save(maps[which], true, saver::rootPath, testing::factsFor(maps[which]), generation,
                                     saver::volumeUUID(), saver::historyUUID(), VolumeRole::startup, true)
                               .get();
        if (!saved) {
            report("failed " + describe(saved.error()));
            return 1;
        }
        report("saved " + std::to_string(generation));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    const std::string dataFolder = argv[1];
    // Never outlive the test.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);

    // Built before any thread exists, so that every fork below copies a
    // process with one thread.
    const ScanTree maps[2] = {saver::buildTree(0), saver::buildTree(1)};
    const saver::Identity identities[2] = {saver::identify(maps[0]), saver::identify(maps[1])};

    std::string command;
    while (std::getline(std::cin, command)) {
        std::istringstream in(command);
        std::string point, from;
        int visit = 0, saves = 0;
        if (!(in >> point >> visit >> saves >> from)) return 2;
        const std::optional<std::uint64_t> onDisk =
            from == "restore" ? std::nullopt : std::optional<std::uint64_t>(std::stoull(from));
        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        if (child < 0) return 4;
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(5);
            stopPoint = point;
            stopAtVisit = visit;
            report("saver " + std::to_string(::getpid()));
            // _exit: the saver's end is reported by this program, and the
            // coordinator has finished its queue by then.
            ::_exit(runSaver(dataFolder, maps, identities, saves, onDisk));
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0) {
            if (errno != EINTR) return 6;
        }
        report(WIFSIGNALED(status) ? "ended signal " + std::to_string(WTERMSIG(status))
                                   : "ended exit " + std::to_string(WEXITSTATUS(status)));
    }
    return 0;
}
