// Reading a drop on the Collector: which items a drop names (a table of
// drops), what each dropped item measures on real temporary trees, and
// the nodes the window stages for the payloads.

#include "collector/CollectorDropReceiver.h"
#include "platform/FileTreeWalk.h"
#include "platform/FileUri.h"
#include "support/AllocatedBytes.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace brackwyn {
namespace {

using testing::blocksOf;
using testing::TempDir;
namespace Receiver = CollectorDropReceiver;
using Provider = Receiver::Provider;

// Follows a drop from raw input to staged nodes: the offers are picked, token texts are parsed,
// files are measured on temporary trees, and resolve turns the payloads into nodes. The tests call
// these steps directly, except for the last one, which takes the asynchronous entry and needs a Qt
// event loop. Exact sizes on disk are compared with blocksOf for the same paths, so they assume no
// block size. This fixed date is passed as the present to fileInfo and resolve, which makes dates
// comparable to the tick.
const Date kNow = Date(std::chrono::seconds(1'700'000'000));

// Takes the decoded path, not a URI: the rows compare with what is left once the URI list has been
// parsed.
Provider file(std::string path) { return Provider{Provider::Kind::file, std::move(path)}; }
// Keeps the whole text with its prefix, because the split into kind and value happens later, in
// Receiver::token.
Provider tokenText(std::string text) { return Provider{Provider::Kind::token, std::move(text)}; }

// The third field of DropInput says whether the drag began in this process, and it decides about
// the token. With true a token wins over the URIs; with false it is ignored even when nothing else
// is offered. Files alone are taken in both cases.
TEST(CollectorDrop, WhatADropOffers)
{
    struct Row {
        const char* what;
        DropInput input;
        std::vector<Provider> expected;
    };
    // The http line has to disappear without disturbing the two files around it: three lines in,
    // two providers out, in the same order.
    const std::string list = "file:///tmp/a\r\nhttp://example.com/x\r\nfile:///tmp/b\r\n";
    const Row rows[] = {
        {"files from another program, in order", {list, std::nullopt, false}, {file("/tmp/a"), file("/tmp/b")}},
        {"a token from this process", {std::nullopt, "brackwyn-node:/tmp/a", true}, {tokenText("brackwyn-node:/tmp/a")}},
        {"a token without a source is another program's", {std::nullopt, "brackwyn-node:/tmp/a", false}, {}},
        {"another program's token type beside its files", {list, "brackwyn-node:/x", false}, {file("/tmp/a"), file("/tmp/b")}},
        // Our drags spell their items for other programs too: the token alone counts.
        {"our token with its URIs", {list, "brackwyn-node:/tmp/a", true}, {tokenText("brackwyn-node:/tmp/a")}},
        {"files dragged inside this process", {list, std::nullopt, true}, {file("/tmp/a"), file("/tmp/b")}},
        {"nothing", {}, {}},
    };
    // These URIs carry an empty host, so the host name passed here decides nothing.
    // PayloadsInOrderWithNamesAsTheirBytes covers URIs that name a host.
    for (const Row& row : rows) EXPECT_EQ(Receiver::providers(row.input, "box"), row.expected) << row.what;
    // The order is part of the check: the token type stands before the URI list, in line with the
    // preference our own drags get in the table.
    EXPECT_EQ(Receiver::acceptedTypes[0], "application/x-brackwyn-drag-token");
    EXPECT_EQ(Receiver::acceptedTypes[1], "text/uri-list");
}

// A token needs the exact prefix and, for a highlight, the exact category code. One capital letter
// spoils the prefix, nodejs does not match nodeJS, and what follows the node prefix is kept as it
// stands, spaces included.
TEST(CollectorDrop, TokensAreExactAndCaseSensitive)
{
    struct Row {
        const char* text;
        std::optional<DragToken> expected;
    };
    // A node prefix with nothing behind it still parses. Such a token falls away only in resolve,
    // which finds no node for the empty path.
    const Row rows[] = {
        {"brackwyn-node:/Users/x/a b", DragToken::node("/Users/x/a b")},
        {"brackwyn-node:", DragToken::node("")},
        {"brackwyn-highlight:nodeJS", DragToken::highlight(DevBloatFilter::nodeJS)},
        {"Brackwyn-node:x", std::nullopt},
        {"brackwyn-highlight:nodejs", std::nullopt},
        {"brackwyn-highlight:unknownCode", std::nullopt},
        {"/tmp/plain text", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(Receiver::token(row.text), row.expected) << row.text;
}

// A name that is not valid UTF-8 must pass through the URI and back byte for byte, or the path
// would no longer name the file. The drop also holds a URI of a foreign host and a token from
// another program, so four offers shrink to two payloads.
TEST(CollectorDrop, PayloadsInOrderWithNamesAsTheirBytes)
{
    TempDir temp;
    // The byte FF never occurs in UTF-8, and E9 lacks the bytes that would have to follow it.
    // Decoding this name to Unicode with replacement characters would lose both.
    const std::string odd = temp.write(std::string("caf\xE9\xFF.bin"), std::string(10'000, 'x'));
    const std::string plain = temp.write("plain.txt", "p");
    Receiver::Environment environment;
    environment.thisHost = "box";
    const DropInput outside{platform::FileUri::fromPath(odd) + "\r\nfile://other/x\r\n" +
                                "file://box" + platform::FileUri::fromPath(plain).substr(7) + "\r\n",
                            "brackwyn-node:ignored", false};
    const auto payloads = Receiver::readPayloads(outside, environment, {});
    ASSERT_EQ(payloads.size(), 2u);
    // std::get throws if the payload is of the other kind, so a token in this place would fail the
    // test too.
    const auto& first = std::get<DroppedFile>(payloads[0]);
    EXPECT_EQ(first.path, odd);
    EXPECT_EQ(first.size, blocksOf(odd));
    EXPECT_FALSE(first.isDirectory);
    EXPECT_EQ(std::get<DroppedFile>(payloads[1]).path, plain);

    // Our own highlight token is passed on as a token; resolve expands it into nodes later. A text
    // from this process that does not parse gives an empty list, not an error.
    const auto ours = Receiver::readPayloads({std::nullopt, "brackwyn-highlight:docker", true}, environment, {});
    EXPECT_EQ(ours, (std::vector<CollectorDropPayload>{DragToken::highlight(DevBloatFilter::docker)}));
    EXPECT_TRUE(Receiver::readPayloads({std::nullopt, "Brackwyn-node:x", true}, environment, {}).empty());
}

// A path refused by the gate still becomes a payload and is still recognised as a folder. Its size
// stays 0 although 50,000 bytes lie below it, which shows that nothing was summed up.
TEST(CollectorDrop, ASystemPathIsLookedAtButNotWalked)
{
    TempDir temp;
    temp.write("system/a.bin", std::string(50'000, 'a'));
    Receiver::Environment environment;
    // The gate refuses this one path by exact comparison and lets the rest pass, so the refusal
    // has to take effect on the dropped folder itself.
    environment.gate = [&](std::string_view path) -> std::optional<PathSafetyRefusal> {
        if (path == temp.file("system")) return PathSafetyRefusal::systemCriticalPath;
        return std::nullopt;
    };
    const auto payloads =
        Receiver::readPayloads({platform::FileUri::fromPath(temp.file("system")), std::nullopt, false}, environment, {});
    ASSERT_EQ(payloads.size(), 1u);
    const auto& dropped = std::get<DroppedFile>(payloads[0]);
    EXPECT_EQ(dropped.size, 0);
    EXPECT_TRUE(dropped.isDirectory);
}

// --- measuring ----------------------------------------------------------------------

std::int64_t sizeOf(const std::string& path, std::stop_token stop = {})
{
    // A default stop_token can never be stopped, so calls without one return the full sum.
    return Receiver::fileInfo(path, stop, kNow).size;
}

// ftruncate gives the file a length of 67,108,864 bytes without writing data, and the single byte
// at 32 MiB makes the file system allocate only a little. The measured size has to follow the
// blocks and stay below 1 MiB.
TEST(CollectorDropMeasure, AFileCountsItsBlocksNotItsLength)
{
    TempDir temp;
    const std::string sparse = temp.file("sparse.img");
    {
        const int fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 64 * 1024 * 1024), 0);
        ASSERT_EQ(::pwrite(fd, "x", 1, 32 * 1024 * 1024), 1);
        ::close(fd);
    }
    const Receiver::FileInfo info = Receiver::fileInfo(sparse, {}, kNow);
    EXPECT_EQ(info.size, blocksOf(sparse));
    EXPECT_LT(info.size, 1024 * 1024);
    EXPECT_FALSE(info.isDirectory);
    struct stat st {};
    ASSERT_EQ(::lstat(sparse.c_str(), &st), 0);
    // The cast brings the nanoseconds to the tick of Date, since chrono refuses an implicit
    // conversion to a coarser one.
    EXPECT_EQ(info.modified, Date(std::chrono::seconds(st.st_mtim.tv_sec) +
                                  std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec))));
}

// The size of a folder is the sum of what lies below it: files, subfolders, links and special
// files. The blocks of the dropped folder itself are not part of it, which is why expected never
// adds those of many.
TEST(CollectorDropMeasure, AFolderCountsEverythingBelowItOnce)
{
    TempDir temp;
    std::int64_t expected = 0;
    for (int i = 0; i < 1000; ++i) {
        // The remainder spreads the files evenly: f0, f10 and so on up to f990 go to sub0, and
        // each subfolder ends up with 100 files.
        const std::string path = temp.write("many/sub" + std::to_string(i % 10) + "/f" + std::to_string(i), "abc");
        expected += blocksOf(path);
    }
    // Taken only after the subfolders are filled, because the blocks of a directory can grow with
    // its entries.
    for (int i = 0; i < 10; ++i) expected += blocksOf(temp.file("many/sub" + std::to_string(i)));
    // A link inside counts itself and leads nowhere; a FIFO is never opened.
    const std::string big = temp.write("elsewhere/big.bin", std::string(200'000, 'b'));
    // The target holds 200,000 bytes. A walk that followed the link would add them, and the exact
    // comparison below would fail.
    ASSERT_EQ(::symlink(temp.file("elsewhere").c_str(), temp.file("many/link").c_str()), 0);
    // A plain open of a FIFO for reading blocks until a writer comes, so a walk that opened its
    // entries would hang here.
    ASSERT_EQ(::mkfifo(temp.file("many/fifo").c_str(), 0600), 0);
    expected += blocksOf(temp.file("many/link")) + blocksOf(temp.file("many/fifo"));

    const Receiver::FileInfo info = Receiver::fileInfo(temp.file("many"), {}, kNow);
    EXPECT_TRUE(info.isDirectory);
    EXPECT_EQ(info.size, expected);

    // A link to a folder is a file of its own blocks.
    const Receiver::FileInfo link = Receiver::fileInfo(temp.file("many/link"), {}, kNow);
    EXPECT_FALSE(link.isDirectory);
    EXPECT_EQ(link.size, blocksOf(temp.file("many/link")));
    EXPECT_LT(link.size, blocksOf(big));
}

// The path was never created. The failed look is not an error: the result has size 0, is no
// directory and takes the date passed in as now.
TEST(CollectorDropMeasure, AVanishedPathIsAnEmptyFileDatedNow)
{
    TempDir temp;
    EXPECT_EQ(Receiver::fileInfo(temp.file("gone"), {}, kNow), (Receiver::FileInfo{0, false, kNow}));
}

// The stop is requested before the walk starts, so the result depends only on how often the walk
// looks at the token and not on timing. With 3000 entries the walk gets well past its first look;
// in a tree too small to reach it, both sums would be equal.
TEST(CollectorDropMeasure, AStopRequestEndsTheWalkWithTheSumSoFar)
{
    TempDir temp;
    for (int i = 0; i < 3000; ++i) temp.write("tree/f" + std::to_string(i), "x");
    std::stop_source stop;
    stop.request_stop();
    const std::int64_t stopped = sizeOf(temp.file("tree"), stop.get_token());
    const std::int64_t full = sizeOf(temp.file("tree"));
    EXPECT_GT(full, 0);
    // The first look comes after 512 entries.
    EXPECT_LT(stopped, full);
    EXPECT_GT(stopped, 0);
}

// Root can read a folder of mode 0, so the measuring runs in a child that has given up root. The
// closed folder still counts with its own blocks, because its parent can be read; only b.bin below
// it is missing from the sum.
TEST(CollectorDropMeasure, AnUnreadableFolderIsSkipped)
{
    TempDir temp;
    const std::string readable = temp.write("drop/open/a.bin", std::string(40'000, 'a'));
    temp.write("drop/closed/b.bin", std::string(400'000, 'b'));
    const std::int64_t closedFolder = blocksOf(temp.file("drop/closed"));
    const std::int64_t expected = blocksOf(readable) + blocksOf(temp.file("drop/open")) + closedFolder;
    ASSERT_EQ(::chmod(temp.file("drop/closed").c_str(), 0), 0);
    // The child must be able to pass through the temporary folder without root's rights, or it
    // would never reach drop.
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    const std::string root = temp.file("drop");
    // A failed expectation in the child would stay in the child's memory. It therefore returns a
    // text, and an empty one means success.
    const testing::ChildResult result = testing::runInChild(
        [&]() -> std::string {
            const std::int64_t size = sizeOf(root);
            if (size != expected) return "measured " + std::to_string(size) + ", expected " + std::to_string(expected);
            return {};
        },
        true);
    ::chmod(temp.file("drop/closed").c_str(), 0755);
    if (!result.ran) GTEST_SKIP() << "could not give up root";
    EXPECT_EQ(result.exitCode, 0);
}

TEST(CollectorDropMeasure, AnotherFileSystemInsideIsNotEntered)
{
    TempDir temp;
    const std::string own = temp.write("drop/own.bin", std::string(30'000, 'o'));
    temp.mkdir("drop/mounted");
    const std::int64_t expected = blocksOf(own);
    const std::string root = temp.file("drop");
    const std::string mountPoint = temp.file("drop/mounted");
    const testing::ChildResult result = testing::runInChild(
        [&]() -> std::string {
            // The namespace comes first, so that the mount is seen by the child alone and goes
            // away with it.
            testing::enterPrivateMountNamespace();
            testing::mountTmpfs(mountPoint);
            // The temporary stream is destroyed at the end of this statement, which flushes and
            // closes the file before it is measured.
            std::ofstream(mountPoint + "/inside.bin") << std::string(1'000'000, 'i');
            const std::int64_t size = sizeOf(root);
            if (size != expected) return "measured " + std::to_string(size) + ", expected " + std::to_string(expected);
            return {};
        },
        false);
    if (!result.ran) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(result.exitCode, 0);
}

// --- what the window stages --------------------------------------------------------

DiskNode folder(std::string path, std::vector<DiskNode> children = {})
{
    // The name is the part after the last slash. Without a slash, npos + 1 wraps around to 0 and
    // the whole path becomes the name.
    const std::string name = path.substr(path.rfind('/') + 1);
    DiskNode node = DiskNode::item(path, name);
    node.setIsDirectory(true).setSize(10).setChildren(std::move(children));
    return node;
}

// A node token carries only a path, which may be found in the explorer's tree, on the canvas or
// among the applications; a path found nowhere is dropped without an error. The matches of a
// highlight token go into a list of their own.
TEST(CollectorDropResolve, TokensFromTheTreesTheAppsAndTheHighlights)
{
    const DiskNode disk = folder("/d", {folder("/d/a"), folder("/d/b")});
    const DiskNode canvas = folder("/c", {folder("/c/x")});
    HighlightReport::Stats stats;
    stats[DevBloatFilter::docker].matches = {folder("/d/a"), folder("/d/b")};
    const HighlightReport report(stats, 0, 0, {}, {}, {});
    Receiver::DropContext context;
    // The context holds plain pointers, so both trees and the report have to outlive the calls to
    // resolve.
    context.diskRoot = &disk;
    context.canvasRoot = &canvas;
    context.highlightReport = &report;
    context.now = kNow;

    struct Row {
        const char* what;
        std::vector<CollectorDropPayload> payloads;
        std::vector<std::string> nodes;
        std::vector<std::string> highlightNodes;
    };
    // In the mixed row the dropped file needs no lookup and follows /c/x in nodes, while the two
    // docker matches go to highlightNodes.
    const Row rows[] = {
        {"in the explorer's tree", {DragToken::node("/d/b")}, {"/d/b"}, {}},
        {"on the canvas only", {DragToken::node("/c/x")}, {"/c/x"}, {}},
        {"an application", {DragToken::node("/opt/App")}, {"/opt/App"}, {}},
        {"nowhere", {DragToken::node("/nowhere"), DragToken::node("")}, {}, {}},
        {"a category's matches", {DragToken::highlight(DevBloatFilter::docker)}, {}, {"/d/a", "/d/b"}},
        {"a category without matches", {DragToken::highlight(DevBloatFilter::nodeJS)}, {}, {}},
        {"mixed, in order",
         {DragToken::node("/c/x"), DroppedFile{"/tmp/f", 5, false, kNow}, DragToken::highlight(DevBloatFilter::docker)},
         {"/c/x", "/tmp/f"},
         {"/d/a", "/d/b"}},
    };
    context.applicationAtPath = [](std::string_view path) -> std::optional<DiskNode> {
        if (path == "/opt/App") return folder("/opt/App");
        return std::nullopt;
    };
    for (const Row& row : rows) {
        const Receiver::ResolvedDrop resolved = Receiver::resolve(row.payloads, context);
        std::vector<std::string> nodes, highlightNodes;
        for (const DiskNode& node : resolved.nodes) nodes.emplace_back(node.path());
        for (const DiskNode& node : resolved.highlightNodes) highlightNodes.emplace_back(node.path());
        EXPECT_EQ(nodes, row.nodes) << row.what;
        EXPECT_EQ(highlightNodes, row.highlightNodes) << row.what;
    }
}

// Neither tree is set in this context: the node is built from the payload, the gate and now. What
// those cannot supply stays neutral, such as the category other, no file count and no children.
TEST(CollectorDropResolve, ADroppedFileBecomesANodeOfItsOwn)
{
    Receiver::DropContext context;
    context.now = kNow;
    // One path passes and two are refused for different reasons, so the reason has to decide about
    // isSIPProtected, not the mere refusal.
    context.gate = [](std::string_view path) -> std::optional<PathSafetyRefusal> {
        if (path == "/usr/bin") return PathSafetyRefusal::systemCriticalPath;
        if (path == "/home/ann") return PathSafetyRefusal::protectedContainer;
        return std::nullopt;
    };
    // Five hours before now, so that a mix-up of the modified and the accessed date would show
    // below.
    const Date modified = kNow - std::chrono::hours(5);
    const auto resolved = Receiver::resolve({DroppedFile{"/tmp/Report.pdf", 4096, false, modified},
                                             DroppedFile{"/usr/bin", 0, true, modified},
                                             DroppedFile{"/home/ann", 0, true, modified}},
                                            context);
    ASSERT_EQ(resolved.nodes.size(), 3u);
    const DiskNode& node = resolved.nodes[0];
    EXPECT_EQ(node.id(), "/tmp/Report.pdf");
    EXPECT_EQ(node.path(), "/tmp/Report.pdf");
    EXPECT_EQ(node.name(), "Report.pdf");
    EXPECT_EQ(node.size(), 4096);
    EXPECT_TRUE(node.sizeIsKnown());
    EXPECT_EQ(node.category(), StorageCategory::other);
    EXPECT_FALSE(node.isDirectory());
    EXPECT_EQ(node.modifiedDate(), modified);
    EXPECT_EQ(node.accessedDate(), kNow);
    EXPECT_FALSE(node.isSafeToDelete());
    EXPECT_FALSE(node.isSIPProtected());
    EXPECT_FALSE(node.fileCount());
    EXPECT_FALSE(node.hasChildren());
    EXPECT_EQ(resolved.nodes[1].name(), "bin");
    EXPECT_TRUE(resolved.nodes[1].isSIPProtected());
    // A container is refused for another reason: not marked as the system's.
    EXPECT_FALSE(resolved.nodes[2].isSIPProtected());
}

// The answer has to arrive through the event loop on the caller's thread, whichever thread did the
// reading.
TEST(CollectorDrop, ReadsOffTheMainThreadAndAnswersOnIt)
{
    TempDir temp;
    const std::string path = temp.write("a.txt", "a");
    QObject context;
    std::optional<std::vector<CollectorDropPayload>> answer;
    Qt::HANDLE answeredOn = nullptr;
    Receiver::payloads(&context, {platform::FileUri::fromPath(path), std::nullopt, false}, {}, {},
                       [&](std::vector<CollectorDropPayload> payloads) {
                           answer = std::move(payloads);
                           answeredOn = QThread::currentThreadId();
                       });
    // This check does not race with the reading: an answer due on this thread can't arrive before
    // its event loop runs.
    EXPECT_FALSE(answer);
    // qWaitFor handles events while it waits. A plain sleep would block the very thread the answer
    // is due on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10'000));
    EXPECT_EQ(answeredOn, QThread::currentThreadId());
    ASSERT_EQ(answer->size(), 1u);
    EXPECT_EQ(std::get<DroppedFile>((*answer)[0]).path, path);
}

}  // namespace
}  // namespace brackwyn
