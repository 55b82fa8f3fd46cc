// What removing items frees on a real tree with real hard links: one link
// or both staged, in one folder or across two, a folder holding one link
// with the other outside or holding both, a folder and a path inside it,
// one path given twice; and the figure once the other link is gone. The
// maps' knowledge of the links is a stand-in that lists them as a scan of
// the tree records them (the link whose path sorts first carries the
// file's bytes, the others 0).

#include "platform/PathText.h"
#include "services/FreedSpace.h"
#include "support/AllocatedBytes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

// root/
//   Projects/media/drone.mov   one file …
//   Projects/notes.txt
//   Videos/raw/drone.mov       … with two links, across two folders
//   Videos/raw/other.mp4
//   Pair/one.bin, Pair/two.bin one file with two links in one folder
struct LinkedTree {
    TempDir dir;
    std::string drone = dir.write("Projects/media/drone.mov", std::string(40'000, 'd'));
    std::string notes = dir.write("Projects/notes.txt", std::string(3'000, 'n'));
    std::string droneToo = dir.file("Videos/raw/drone.mov");
    std::string other = dir.write("Videos/raw/other.mp4", std::string(20'000, 'o'));
    std::string one = dir.write("Pair/one.bin", std::string(12'000, 'p'));
    std::string two = dir.file("Pair/two.bin");

    LinkedTree()
    {
        EXPECT_EQ(::link(drone.c_str(), droneToo.c_str()), 0);
        EXPECT_EQ(::link(one.c_str(), two.c_str()), 0);
    }

    std::int64_t D() const { return blocksOf(drone); }
    std::int64_t N() const { return blocksOf(notes); }
    std::int64_t O() const { return blocksOf(other); }
    std::int64_t P() const { return blocksOf(one); }

    // What the map counts for each link.
    std::map<std::string, std::int64_t> counted() const { return {{drone, D()}, {droneToo, 0}, {one, P()}, {two, 0}}; }

    FreedSpace::MapLinks mapLinks() const
    {
        return [known = counted()](std::string_view path) -> std::optional<std::vector<LinkedFile>> {
            std::vector<LinkedFile> found;
            for (const auto& [link, bytes] : known)
                if (platform::PathText::isSameOrInside(link, path)) found.push_back({link, bytes});
            return found;
        };
    }

    // An item as the map shows it: a file's counted bytes, a folder's sum.
    FreedSpace::Item item(const std::string& relative) const
    {
        const std::string path = dir.file(relative);
        const std::map<std::string, std::int64_t> sizes{
            {drone, D()},  {notes, N()},         {droneToo, 0},       {other, O()},          {one, P()}, {two, 0},
            {dir.file("Projects"), D() + N()},   {dir.file("Videos"), O()}, {dir.file("Pair"), P()},
        };
        const bool folder = relative == "Projects" || relative == "Videos" || relative == "Pair";
        return FreedSpace::examine(path, sizes.at(path), folder, mapLinks());
    }
};

}  // namespace

TEST(FreedSpace, AFileFreesItsBlocksOnlyWithItsLastLinkAndOnce)
{
    const LinkedTree t;
    struct Case {
        const char* name;
        std::vector<std::string> items;
        std::int64_t bytes;
        std::vector<std::int64_t> shares;
        FreedSpace::Kept kept;
    };
    const std::int64_t D = t.D(), N = t.N(), O = t.O(), P = t.P();
    const std::vector<Case> cases{
        {"one link staged, the other in another folder", {"Projects/media/drone.mov"}, 0, {0}, {1, D}},
        {"the link that carries nothing staged", {"Videos/raw/drone.mov"}, 0, {0}, {1, D}},
        {"both links across two folders", {"Projects/media/drone.mov", "Videos/raw/drone.mov"}, D, {D, 0}, {}},
        {"the same, the other order", {"Videos/raw/drone.mov", "Projects/media/drone.mov"}, D, {D, 0}, {}},
        {"one link staged, the other in the same folder", {"Pair/one.bin"}, 0, {0}, {1, P}},
        {"both links in one folder", {"Pair/one.bin", "Pair/two.bin"}, P, {P, 0}, {}},
        {"a folder holding one link, the other outside", {"Projects"}, N, {N}, {1, D}},
        {"a folder holding both links", {"Pair"}, P, {P}, {}},
        {"two folders holding both links", {"Projects", "Videos"}, D + N + O, {D + N, O}, {}},
        {"a folder and the other link", {"Projects", "Videos/raw/drone.mov"}, D + N, {D + N, 0}, {}},
        {"a folder and a path inside it", {"Projects", "Projects/media/drone.mov"}, N, {N, 0}, {1, D}},
        {"one path given twice", {"Pair/one.bin", "Pair/one.bin"}, 0, {0, 0}, {1, P}},
        {"a file with one link", {"Videos/raw/other.mp4"}, O, {O}, {}},
        {"nothing", {}, 0, {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<FreedSpace::Item> items;
        for (const std::string& relative : c.items) items.push_back(t.item(relative));
        const FreedSpace::Figure figure = FreedSpace::figure(items);
        EXPECT_EQ(figure.bytes, c.bytes) << c.name;
        EXPECT_EQ(figure.itemBytes, c.shares) << c.name;
        EXPECT_EQ(figure.kept, c.kept) << c.name;
    }
}

TEST(FreedSpace, TheFigureFollowsTheOtherLinkAway)
{
    const LinkedTree t;
    const std::int64_t D = t.D();
    // Examined while both links are there: the carrier, the other link, and
    // the folder that holds the carrier.
    FreedSpace::Item carrier = t.item("Projects/media/drone.mov");
    FreedSpace::Item folder = t.item("Projects");
    ASSERT_EQ(FreedSpace::figure({carrier}).bytes, 0);
    ASSERT_EQ(FreedSpace::figure({folder}).bytes, t.N());

    // The other link goes: examined again, each frees the file.
    ASSERT_EQ(::unlink(t.droneToo.c_str()), 0);
    FreedSpace::reexamine(carrier);
    FreedSpace::reexamine(folder);
    EXPECT_EQ(FreedSpace::figure({carrier}).bytes, D);
    EXPECT_EQ(FreedSpace::figure({folder}).bytes, D + t.N());
    EXPECT_EQ(FreedSpace::figure({t.item("Projects/media/drone.mov")}).bytes, D) << "examined afresh";

    // A link made since to a file that had one: it frees nothing any more.
    FreedSpace::Item notes = t.item("Projects/notes.txt");
    ASSERT_EQ(FreedSpace::figure({notes}).bytes, t.N());
    ASSERT_EQ(::link(t.notes.c_str(), t.dir.file("notes-copy.txt").c_str()), 0);
    FreedSpace::reexamine(notes);
    EXPECT_EQ(FreedSpace::figure({notes}), (FreedSpace::Figure{0, {1, t.N()}, {0}}));
}

TEST(FreedSpace, TheLinkThatCarriedNothingFreesTheFileOnceItIsTheLast)
{
    const LinkedTree t;
    const std::int64_t D = t.D();
    // Staged while its size counted nothing; the carrier goes elsewhere.
    FreedSpace::Item other = t.item("Videos/raw/drone.mov");
    ASSERT_EQ(FreedSpace::figure({other}).bytes, 0);
    ASSERT_EQ(::unlink(t.drone.c_str()), 0);
    FreedSpace::reexamine(other);
    EXPECT_EQ(FreedSpace::figure({other}).bytes, D);
    // The maps still know it as a link of the file: examined afresh, the same.
    const FreedSpace::Item afresh =
        FreedSpace::examine(t.droneToo, 0, false, [&](std::string_view) -> std::optional<std::vector<LinkedFile>> {
            return std::vector<LinkedFile>{{t.droneToo, 0}};
        });
    EXPECT_EQ(FreedSpace::figure({afresh}).bytes, D);
}

TEST(FreedSpace, WhatIsGoneOrNoFileHasNoLinks)
{
    const LinkedTree t;
    const std::string link = t.dir.file("link-to-drone");
    ASSERT_EQ(::symlink(t.drone.c_str(), link.c_str()), 0);
    // A symbolic link is itself: removing it frees what it takes, never its
    // target's blocks.
    EXPECT_TRUE(FreedSpace::examine(link, 0, false, t.mapLinks()).links.empty());
    EXPECT_TRUE(FreedSpace::examine(t.dir.file("gone.bin"), 4096, false, t.mapLinks()).links.empty());
    EXPECT_EQ(FreedSpace::figure({FreedSpace::examine(t.dir.file("gone.bin"), 4096, false, {})}).bytes, 4096);
    // A folder no map holds keeps its size.
    EXPECT_EQ(FreedSpace::figure({FreedSpace::examine(t.dir.file("Pair"), 999, true, {})}).bytes, 999);
}

TEST(FreedSpace, TheSentencesSayWhatStaysAndWhy)
{
    struct Case {
        FreedSpace::Kept kept;
        std::optional<std::string> sentence;
    };
    const std::vector<Case> cases{
        {{0, 0}, std::nullopt},
        {{1, 524'288'000},
         "1 file also has a hard link outside the Collector, which keeps its 524.29 MB on disk."},
        {{1'200, 7'080'000'000},
         "1,200 files also have hard links outside the Collector, which keep their 7.08 GB on disk."},
    };
    for (const Case& c : cases) EXPECT_EQ(FreedSpace::keptSentence(c.kept, "the Collector"), c.sentence);
    EXPECT_EQ(FreedSpace::linkedFileSentence(1, 524'288'000), "Another hard link keeps this file's 524.29 MB on disk.");
    EXPECT_EQ(FreedSpace::linkedFileSentence(3, 4096), "3 other hard links keep this file's 4.1 KB on disk.");
}
