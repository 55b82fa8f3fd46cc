/*
 * Checks a file tree stored as columns, one row per node, by building trees from listings and
 * comparing the answers with values worked out by hand. Appending a listing under a folder adds
 * its rows, carries sizes up to the root and leaves a count of folders still to be listed; a
 * removal turns rows into tombstones that keep their identifiers. Later tests use a second way to
 * the same answer: a full recompute, the same rows appended one at a time, or a plain loop over
 * the rows. Their random edits come from fixed seeds. Where an edit leaves totals to its caller,
 * they are recomputed before being compared.
 */
#include "scan/tree/ScanTree.h"
#include "scan/tree/TreeChanges.h"

#include "ListingFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>

namespace brackwyn {
namespace {

using testing::at;
using testing::DirSpec;
using testing::FileSpec;
using testing::Listing;

// Keeps the order and number of the identifiers, so comparing the result also checks the order of
// children. An identifier without a name turns into "?", which shows as a mismatch instead of
// throwing.
std::vector<std::string> names(const ScanTree& tree, const std::vector<NodeID>& ids)
{
    std::vector<std::string> out;
    for (NodeID id : ids) out.push_back(tree.name(id).value_or("?"));
    return out;
}

// --- identifiers, names and paths ---------------------------------------------

TEST(ScanTreeBasics, FreshTreeHoldsOnlyAnUnnamedRootFolder)
{
    const ScanTree tree;
    EXPECT_EQ(tree.nodeCount(), 1);
    EXPECT_EQ(tree.liveCount(), 1);
    // The root does have a name, the empty string. Identifiers 1 and -1, just past and just before
    // the single row, give no value at all.
    EXPECT_EQ(tree.name(rootID), "");
    EXPECT_EQ(tree.path(rootID, "/"), "/");
    EXPECT_TRUE(tree.childIDs(rootID).empty());
    EXPECT_TRUE(tree.isFolder(rootID));
    EXPECT_TRUE(tree.isStructurallyValid());
    EXPECT_FALSE(tree.name(1).has_value());
    EXPECT_FALSE(tree.name(-1).has_value());
}

// Empty text and runs of slashes become "/", and trailing slashes go. Nothing else is interpreted:
// "a/" stays relative, and the "." in "/a/./b" is kept as a component.
TEST(ScanTreeBasics, NormalizePath)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "/"}, {"/", "/"}, {"///", "/"}, {"/a//", "/a"}, {"/a/b/", "/a/b"}, {"a/", "a"}, {"/a/./b", "/a/./b"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ScanTree::normalizePath(in), out) << "input " << in;
}

TEST(ScanTreeBasics, NodeIDResolvesAbsoluteRelativeAndRootForms)
{
    ScanTree tree;
    // A listing describes one directory, so a nested tree takes one append per level: "a" has to
    // be in the tree before "b" can go under it.
    const auto top = Listing().dir("a").dir("Users2").into(tree, rootID);
    Listing().dir("b").into(tree, at(tree, "a"));
    const NodeID b = at(tree, "a/b");

    EXPECT_EQ(tree.nodeID("", "/"), rootID);
    EXPECT_EQ(tree.nodeID("/", "/"), rootID);
    EXPECT_EQ(tree.nodeID("/a//b/", "/"), b);
    EXPECT_EQ(tree.nodeID("a/b", "/"), b);
    // "/a/b" exists but has no child "c". The lookup then gives no value rather than the deepest
    // folder it reached.
    EXPECT_EQ(tree.nodeID("/a/b/c", "/"), std::nullopt);
    EXPECT_EQ(tree.nodeID("/missing", "/"), std::nullopt);

    // Under another root the path must continue with "/" after the root.
    EXPECT_EQ(tree.nodeID("/Users", "/Users"), rootID);
    // A trailing slash on the path or on the root path makes no difference. With "/Users/" taken
    // off, "/Users/a/b" leaves "a/b", which is resolved from the root node.
    EXPECT_EQ(tree.nodeID("/Users/", "/Users"), rootID);
    EXPECT_EQ(tree.nodeID("/Users/a/b", "/Users/"), b);
    EXPECT_EQ(tree.nodeID("/elsewhere/x", "/Users"), std::nullopt);
    EXPECT_EQ(tree.nodeID("/Users2/x", "/Users"), std::nullopt);
    (void)top;
}

TEST(ScanTreeBasics, NodeIDTakesTheTextExactlyWithoutTrimming)
{
    ScanTree tree;
    // One name ends in a blank and another begins with one, so trimming at either end would miss
    // the node.
    Listing().file("name ", 1).file(" lead", 2).file("plain", 3).into(tree, rootID);

    EXPECT_EQ(tree.name(*tree.nodeID("/name ", "/")), "name ");
    EXPECT_EQ(tree.name(*tree.nodeID(" lead", "/")), " lead");
    // Without its blank this is a different name and matches nothing, and neither does a name with
    // a newline added.
    EXPECT_EQ(tree.nodeID("/name", "/"), std::nullopt);
    EXPECT_EQ(tree.nodeID("plain\n", "/"), std::nullopt);
    // Only the empty path means the root; blanks are a name like any other.
    EXPECT_EQ(tree.nodeID("   ", "/"), std::nullopt);
}

TEST(ScanTreeBasics, NamesAreRawBytesComparedByteForByte)
{
    // Both strings display as the same word but differ in bytes, C3 A9 against 65 CC 81. Names are
    // not normalised, so one folder can hold both as separate files.
    const std::string nfc = "caf\xc3\xa9";         // é composed
    const std::string nfd = "cafe\xcc\x81";        // e + combining acute
    const std::string invalid = "bad\xff\xfe";     // not UTF-8
    const std::string replaced = "bad\xef\xbf\xbd\xef\xbf\xbd";  // what it decodes to

    ScanTree tree;
    // The sizes 1 to 4 serve as labels: the rawSize checks below tell which of the four rows each
    // lookup reached.
    Listing().file(nfc, 1).file(nfd, 2).file(invalid, 3).file(replaced, 4).into(tree, rootID);

    const NodeID composed = *tree.nodeID("/" + nfc, "/");
    const NodeID decomposed = *tree.nodeID("/" + nfd, "/");
    const NodeID raw = *tree.nodeID("/" + invalid, "/");
    const NodeID lookalike = *tree.nodeID("/" + replaced, "/");
    EXPECT_NE(composed, decomposed);
    EXPECT_NE(raw, lookalike);
    EXPECT_EQ(tree.rawSize(composed), 1);
    EXPECT_EQ(tree.rawSize(decomposed), 2);
    EXPECT_EQ(tree.rawSize(raw), 3);
    EXPECT_EQ(tree.rawSize(lookalike), 4);

    // Paths are rebuilt from the stored bytes, so they name the same file.
    EXPECT_EQ(tree.path(raw, "/home/x"), "/home/x/" + invalid);
    EXPECT_EQ(tree.name(raw), invalid);
    // Decoding happens only for display.
    EXPECT_EQ(tree.displayName(raw), replaced);
}

TEST(ScanTreeBasics, RemovedNodesAreSkippedByLookupButKeepTheirName)
{
    ScanTree tree;
    Listing().dir("dup").into(tree, rootID);
    const NodeID first = at(tree, "dup");
    // Removal cuts the node off from its parent, so it has no path any more, while its row stays
    // and the name can still be read. The identifier is not given out again: the second "dup" gets
    // a new one.
    tree.removeSubtree(first);
    Listing().dir("dup").into(tree, rootID);
    const NodeID second = *tree.nodeID("/dup", "/");
    EXPECT_NE(first, second);
    EXPECT_EQ(tree.path(first, "/"), std::nullopt);
    EXPECT_EQ(tree.name(first), "dup");

    // A tombstone placed before a live twin in the same list is passed over.
    ScanTree other;
    Listing().dir("x").into(other, rootID);
    // Appending a name that is already there does not merge the two entries, so the root now has
    // two children called "x".
    Listing().dir("x").into(other, rootID);  // now first in the list
    const auto kids = other.childIDs(rootID);
    ASSERT_EQ(kids.size(), 2u);
    // removeSubtree takes a node out of its parent's list, so a tombstone that is still linked has
    // to be made by hand: the type is overwritten in exported columns while the links stay as they
    // were.
    ScanTreeColumns c = other.exportColumns();
    c.type[static_cast<std::size_t>(kids[0])] = ScanNodeType::removed;  // tombstone still linked
    const ScanTree damaged(std::move(c));
    EXPECT_EQ(damaged.nodeID("/x", "/"), kids[1]);
}

TEST(ScanTreeBasics, PathJoinsTheRootPathOnce)
{
    ScanTree tree;
    Listing().file("c", 1).into(tree, rootID);
    const NodeID c = at(tree, "c");
    // With or without a trailing slash on the root path, exactly one slash stands before the name,
    // and "/" does not lead to "//c". The root itself returns the given path unchanged, slash
    // included.
    EXPECT_EQ(tree.path(c, "/Volumes/X/"), "/Volumes/X/c");
    EXPECT_EQ(tree.path(c, "/Volumes/X"), "/Volumes/X/c");
    EXPECT_EQ(tree.path(c, "/"), "/c");
    EXPECT_EQ(tree.path(rootID, "/Volumes/X/"), "/Volumes/X/");
}

TEST(ScanTreeBasics, TypeCodesAndDatalessCount)
{
    ScanTree tree;
    // Rows are written files first, then folders in listing order. "m" is thus the last of four
    // rows, index 3, which is what n - 1 below relies on.
    Listing().file("f", FileSpec{.flags = kFileFlagDataless}).dir("d", DirSpec{.dataless = true}).dir("m").into(tree, rootID);
    ScanTreeColumns c = tree.exportColumns();
    const auto n = c.type.size();
    // Rebuild with every type code we care about on the folder "m".
    const std::vector<std::pair<std::uint8_t, bool>> codes = {{0, true}, {3, true}, {2, false}, {4, false},
                                                               {5, false}, {255, false}, {1, false}};
    // Codes 0 and 3 read as folders and the rest do not; an odd value such as 255 is simply not a
    // folder rather than an error. Each round works on its own copy because the constructor takes
    // the columns by move.
    for (const auto& [code, folder] : codes) {
        ScanTreeColumns copy = c;
        copy.type[n - 1] = code;
        const ScanTree t(std::move(copy));
        EXPECT_EQ(t.isFolder(static_cast<NodeID>(n - 1)), folder) << int(code);
    }
    EXPECT_EQ(tree.datalessCount(), 2);
    tree.removeSubtree(at(tree, "d"));
    EXPECT_EQ(tree.datalessCount(), 2) << "a removed node still counts";
}

// --- appending ---------------------------------------------------------------------

TEST(ScanTreeAppend, EmptyListingClearsOutstanding)
{
    ScanTree tree;
    Listing().dir("a").dir("b").into(tree, rootID);
    // The count belongs to the latest listing of the folder. A second, empty listing takes it from
    // 2 to 0 instead of adding to it.
    EXPECT_EQ(tree.outstanding(rootID), 2);
    EXPECT_TRUE(Listing().into(tree, rootID).empty());
    EXPECT_EQ(tree.outstanding(rootID), 0);
}

TEST(ScanTreeAppend, InvalidParentThrowsWithItsIdentifier)
{
    ScanTree tree;
    Listing().dir("gone").into(tree, rootID);
    const NodeID gone = at(tree, "gone");
    tree.removeSubtree(gone);
    // Three kinds of bad parent: a tombstone, an identifier past the end and a negative one. Each
    // must be refused before any row is written, or the node count checked below, 2 for the root
    // and "gone", would have grown.
    for (NodeID bad : {gone, NodeID{99}, NodeID{-1}}) {
        try {
            Listing().file("f", 1).into(tree, bad);
            FAIL() << "no error for " << bad;
        } catch (const ScanTreeException& e) {
            // The error carries the refused identifier, so a caller can tell which parent was no
            // longer valid.
            EXPECT_EQ(e.error(), ScanTreeError::invalidNodeID(bad));
            EXPECT_EQ(e.error().description(), "Invalid NodeID: " + std::to_string(bad));
        }
    }
    EXPECT_EQ(tree.nodeCount(), 2) << "nothing appended";
    EXPECT_EQ(ScanTreeError::capacityExceeded().description(),
              "The maximum supported node capacity (Int32.max) was exceeded.");
}

TEST(ScanTreeAppend, UnstorableNamesAreDroppedAndTheRestAppended)
{
    // The explicit length 3 keeps the embedded NUL; without it the string would end at "a", a name
    // that can be stored. 256 bytes is one over the limit, and the 255-byte name used further down
    // is the longest that is accepted.
    const std::vector<std::string> bad = {"", ".", "..", "a/b", std::string(256, 'x'), std::string("a\0b", 3)};
    ScanTree tree;
    Listing all;
    // Each bad name is tried as a file and as a folder, 12 entries in all. The files bring 7 bytes
    // each, so a root total of 0 shows that a dropped entry adds nothing to its parent.
    for (const auto& name : bad) all.file(name, 7).dir(name);
    EXPECT_TRUE(all.into(tree, rootID).empty());
    EXPECT_EQ(tree.nodeCount(), 1);
    EXPECT_EQ(tree.outstanding(rootID), 0);
    EXPECT_EQ(tree.total(rootID), 0);

    Listing mixed;
    for (const auto& name : bad) mixed.file(name, 7);
    mixed.file(std::string(255, 'y'), 5).file(".hidden", 3).dir("ok");
    // Three of the nine entries are kept: two files with 5 + 3 = 8 bytes, and "ok", the one folder
    // to list. With the root that makes 4 nodes.
    const auto toList = mixed.into(tree, rootID);
    EXPECT_EQ(toList.size(), 1u);
    EXPECT_EQ(tree.nodeCount(), 4);
    EXPECT_EQ(tree.total(rootID), 8);
    EXPECT_EQ(tree.fileCount(rootID), 2u);
    EXPECT_TRUE(tree.flags(at(tree, ".hidden")).contains(ScanNodeFlags::dotName));
    EXPECT_FALSE(tree.flags(at(tree, "ok")).contains(ScanNodeFlags::dotName));
}

TEST(ScanTreeAppend, ChildOrderIsFoldersThenFilesNewestFirst)
{
    ScanTree tree;
    Listing().file("f1", 1).file("f2", 2).dir("d1").dir("d2").into(tree, rootID);
    // The order is as if each entry were pushed on the front of the list in turn, files before
    // folders. That reverses both groups and puts the folders ahead. A later listing lands in
    // front of everything older, so "f3" precedes even the folders.
    EXPECT_EQ(names(tree, tree.childIDs(rootID)), (std::vector<std::string>{"d2", "d1", "f2", "f1"}));
    Listing().file("f3", 3).into(tree, rootID);
    EXPECT_EQ(names(tree, tree.childIDs(rootID)), (std::vector<std::string>{"f3", "d2", "d1", "f2", "f1"}));
}

TEST(ScanTreeAppend, RowsCarryKindDatesAndTotalsUpTheChain)
{
    ScanTree tree;
    Listing().dir("a").into(tree, rootID);
    Listing().dir("b").into(tree, at(tree, "a"));
    // The 4096 + 10 = 4106 bytes and the two files have to reach "a/b", "a" and the root during
    // the append itself; no recompute is called here.
    Listing()
        .file("Photo.JPG", FileSpec{.size = 4096, .modified = 100, .accessed = 200})
        .file("notes", FileSpec{.size = 10, .modified = 50})
        .into(tree, at(tree, "a/b"));
    const NodeID photo = at(tree, "a/b/Photo.JPG");
    EXPECT_EQ(tree.kind(photo), 1);  // image
    EXPECT_EQ(tree.modified(photo), 100u);
    EXPECT_EQ(tree.accessed(photo), 200u);
    // Last use is the later of the two dates: max(100, 200) = 200.
    EXPECT_EQ(tree.lastUse(photo), 200u);
    EXPECT_EQ(tree.accessed(at(tree, "a/b/notes")), 50u) << "no access time: the modification time";
    for (const char* p : {"a/b", "a"}) {
        EXPECT_EQ(tree.total(at(tree, p)), 4106) << p;
        EXPECT_EQ(tree.fileCount(at(tree, p)), 2u) << p;
    }
    EXPECT_EQ(tree.total(rootID), 4106);
}

TEST(ScanTreeAppend, HardLinksCountOncePerVolumeAndFileID)
{
    ScanTree tree;
    Listing().dir("one").dir("two").into(tree, rootID);
    // A link count above 1 makes the file a hard link. Its key is the volume handed to into(), 0
    // when left out, together with the file identifier.
    const FileSpec link{.size = 8192, .links = 2, .fileID = 77};
    // Within one listing.
    Listing().file("a", link).file("b", link).into(tree, at(tree, "one"));
    // Across listings, same volume.
    Listing().file("c", link).into(tree, at(tree, "two"));
    // Same identifier on another volume counts again.
    Listing().file("d", link).into(tree, at(tree, "two"), 1);

    // A duplicate has a size of 0 of its own, yet its record holds the full 8192. That is what
    // lets it take over the bytes when the link that carries them goes away.
    const HardLinkRecord first{0, 77, 8192};
    EXPECT_EQ(tree.rawSize(at(tree, "one/a")), 8192);
    for (const char* dup : {"one/b", "two/c"}) {
        const NodeID id = at(tree, dup);
        EXPECT_EQ(tree.rawSize(id), 0) << dup;
        EXPECT_TRUE(tree.flags(id).contains(ScanNodeFlags::hardLinkDuplicate)) << dup;
        EXPECT_EQ(tree.hardLink(id), first) << dup;
    }
    EXPECT_EQ(tree.hardLink(at(tree, "one/a")), first);
    const NodeID d = at(tree, "two/d");
    EXPECT_EQ(tree.rawSize(d), 8192);
    EXPECT_FALSE(tree.flags(d).contains(ScanNodeFlags::hardLinkDuplicate));
    EXPECT_EQ(tree.hardLink(d), (HardLinkRecord{1, 77, 8192}));
    // "one/a" carries the bytes for volume 0 and "two/d" those for volume 1. The two duplicates
    // add a file each but no bytes, and the index holds one entry per key, so 2 entries for four
    // links.
    EXPECT_EQ(tree.total(rootID), 2 * 8192);
    EXPECT_EQ(tree.fileCount(rootID), 4u) << "every link is a file";
    EXPECT_EQ(tree.columns().hardLinkIndex.size(), 2u);

    // A single-link file with the same identifier is not a hard link.
    Listing().file("e", FileSpec{.size = 5, .links = 1, .fileID = 77}).into(tree, rootID);
    EXPECT_EQ(tree.rawSize(at(tree, "e")), 5);
    EXPECT_FALSE(tree.hardLink(at(tree, "e")).has_value());
}

TEST(ScanTreeAppend, DatalessMountPointsAndFolderIdentities)
{
    ScanTree tree;
    // Of the three folders only "plain" is handed back for listing. The mount point and the
    // dataless folder get rows too, but since they are not handed out, nobody would report them
    // complete; counting them in outstanding would keep the root waiting.
    const auto toList = Listing()
                            .file("cloud", FileSpec{.size = 300, .flags = kFileFlagDataless})
                            .dir("mnt", DirSpec{.fileID = 11, .mountPoint = true})
                            .dir("evicted", DirSpec{.fileID = 12, .dataless = true})
                            .dir("plain", DirSpec{.fileID = 13})
                            .into(tree, rootID, 4);
    const NodeID cloud = at(tree, "cloud");
    EXPECT_TRUE(tree.flags(cloud).contains(ScanNodeFlags::dataless));
    EXPECT_EQ(tree.rawSize(cloud), 300);
    EXPECT_EQ(tree.type(at(tree, "mnt")), ScanNodeType::mountPoint);
    EXPECT_EQ(tree.type(at(tree, "evicted")), ScanNodeType::folder);
    EXPECT_TRUE(tree.flags(at(tree, "evicted")).contains(ScanNodeFlags::dataless));
    EXPECT_EQ(toList, (std::vector<NodeID>{at(tree, "plain")}));
    EXPECT_EQ(tree.outstanding(rootID), 1);
    // The identity pairs the volume given to into(), 4 here, with the folder's own file
    // identifier. A file has no such identity, dataless or not.
    EXPECT_EQ(tree.directoryFileID(at(tree, "mnt")), (DirectoryFileID{4, 11}));
    EXPECT_EQ(tree.directoryFileID(at(tree, "plain")), (DirectoryFileID{4, 13}));
    EXPECT_EQ(tree.directoryFileID(cloud), std::nullopt);
}

TEST(ScanTreeAppend, PrivateSizeKeptOnlyForFilesThatMayShareBlocks)
{
    ScanTree tree;
    Listing listing;
    listing.file("shared", 100).file("private", 100).file("noflags", 100);
    // All three files bring a private size of 40, so extFlags decides: 0x1 keeps the value, while
    // 0x2 or no flags at all makes the query give nothing. The items stand in the order of the
    // file() calls.
    auto& files = listing.mutableListing().files;
    files[0].privateSize = 40;
    files[0].extFlags = 0x1;
    files[1].privateSize = 40;
    files[1].extFlags = 0x2;
    files[2].privateSize = 40;
    listing.into(tree, rootID);
    EXPECT_EQ(tree.privateSize(at(tree, "shared")), 40);
    EXPECT_EQ(tree.privateSize(at(tree, "private")), std::nullopt);
    EXPECT_EQ(tree.privateSize(at(tree, "noflags")), std::nullopt);
}

// --- completion -------------------------------------------------------------------

TEST(ScanTreeComplete, CompletionClimbsWhileFoldersFinish)
{
    ScanTree tree;
    Listing().dir("a").into(tree, rootID);
    const NodeID a = at(tree, "a");
    const auto kids = Listing().dir("x").dir("y").dir("z").into(tree, a);
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(tree.outstanding(a), 3);

    // Each finished child lowers the count of "a", from 3 to 2 to 1, and the result stays empty
    // while "a" still waits. Once the last one is done, the finished ancestors are returned
    // nearest first.
    EXPECT_TRUE(tree.completeDirectory(kids[0]).empty());
    EXPECT_TRUE(tree.completeDirectory(kids[1]).empty());
    EXPECT_EQ(tree.outstanding(a), 1);
    // The last one completes "a" and then the root.
    EXPECT_EQ(tree.completeDirectory(kids[2]), (std::vector<NodeID>{a, rootID}));
    EXPECT_EQ(tree.outstanding(a), 0);
    // Never below zero; a complete folder is passed through.
    EXPECT_EQ(tree.completeDirectory(kids[2]), (std::vector<NodeID>{a, rootID}));
    // Completing the same folder twice reports "a" and the root a second time, so a caller must be
    // ready to see an ancestor more than once.
    EXPECT_EQ(tree.outstanding(a), 0);
    EXPECT_TRUE(tree.completeDirectory(rootID).empty()) << "the root has no parent";
    // An unknown identifier is passed over here with an empty result, unlike in an append, which
    // throws.
    EXPECT_TRUE(tree.completeDirectory(999).empty());
}

TEST(ScanTreeComplete, ClearOutstandingResetsEveryCountAndSharesNothingNeedlessly)
{
    ScanTree tree;
    Listing().dir("a").dir("b").into(tree, rootID);
    // The copy is taken while two folders are still awaited. Clearing the counts of one tree must
    // not reach through to the storage of the other.
    const ScanTree copy = tree;
    tree.clearOutstanding();
    EXPECT_EQ(tree.outstanding(rootID), 0);
    EXPECT_EQ(copy.outstanding(rootID), 2) << "the copy is untouched";
}

// --- removal and moves ---------------------------------------------------------------

TEST(ScanTreeRemove, RemoveChildrenCorrectsTotalsUpTheChain)
{
    ScanTree tree;
    Listing().dir("top").into(tree, rootID);
    const NodeID top = at(tree, "top");
    Listing().dir("f").file("keep", 1).into(tree, top);
    const NodeID f = at(tree, "top/f");
    Listing().file("ten", 10).dir("sub").into(tree, f);
    Listing().file("five", 5).into(tree, at(tree, "top/f/sub"));
    ASSERT_EQ(tree.total(rootID), 16);

    // Three nodes go: "ten", "sub" and "five". Their 15 bytes and two files are taken off "f",
    // "top" and the root, which leaves the single byte of "keep". "f" itself stays live, whereas
    // removeSubtree would take it as well.
    tree.removeChildren(f);
    EXPECT_EQ(tree.tombstoneCount(), 3);
    EXPECT_TRUE(tree.childIDs(f).empty());
    EXPECT_EQ(tree.total(f), 0);
    EXPECT_EQ(tree.fileCount(f), 0u);
    EXPECT_EQ(tree.total(top), 1);
    EXPECT_EQ(tree.fileCount(top), 1u);
    EXPECT_EQ(tree.total(rootID), 1);
    EXPECT_EQ(tree.liveCount(), tree.nodeCount() - 3);
    EXPECT_TRUE(tree.isStructurallyValid());

    // Totals already lower than what is removed stop at zero.
    ScanTree low;
    Listing().dir("d").into(low, rootID);
    Listing().file("big", 100).into(low, at(low, "d"));
    auto totals = testing::totalsOf(low);
    // The root now claims 30 bytes although 100 lie below it. Plain subtraction would give -70, so
    // the result is held at 0. The vector has one total per identifier, so index 0 is the root.
    totals[0] = 30;
    low.replaceTotals(totals);
    low.removeChildren(at(low, "d"));
    EXPECT_EQ(low.total(rootID), 0);
    EXPECT_EQ(low.fileCount(rootID), 0u);
}

TEST(ScanTreeRemove, RemoveSubtreeLeavesTotalsToTheCaller)
{
    ScanTree tree = testing::sampleTree();
    const std::int64_t before = tree.total(rootID);
    const NodeID docs = at(tree, "docs");
    // Five rows become tombstones: docs, old, c.txt, b.pdf and a.txt. The root keeps its 1035
    // bytes until the recompute drops the 35 of docs, leaving 900 in media and 100 in top.zip.
    tree.removeSubtree(docs);
    EXPECT_EQ(tree.tombstoneCount(), 5);
    EXPECT_EQ(tree.total(rootID), before);
    EXPECT_EQ(tree.parent(docs), noneID);
    EXPECT_EQ(names(tree, tree.childIDs(rootID)), (std::vector<std::string>{"media", "top.zip"}));
    tree.recomputeTotals();
    EXPECT_EQ(tree.total(rootID), 1000);

    const auto count = tree.nodeCount();
    // Three calls that change nothing: the root cannot be removed, docs is a tombstone already,
    // and the last identifier lies beyond the rows.
    tree.removeSubtree(rootID);
    tree.removeSubtree(docs);
    tree.removeSubtree(count + 5);
    EXPECT_EQ(tree.tombstoneCount(), 5);
    EXPECT_TRUE(tree.isLive(rootID));
}

TEST(ScanTreeRemove, MoveNodeRelinksAndRefusesCycles)
{
    ScanTree tree = testing::sampleTree();
    const NodeID docs = at(tree, "docs");
    const NodeID old = at(tree, "docs/old");
    const NodeID media = at(tree, "media");

    // Hanging a node under itself or below itself would close a loop and cut the subtree off from
    // the root. A refused move returns false and leaves the links as they were, which the path
    // check after it confirms.
    EXPECT_FALSE(tree.moveNode(rootID, media));
    EXPECT_FALSE(tree.moveNode(docs, docs));
    EXPECT_FALSE(tree.moveNode(docs, old)) << "under its own descendant";
    EXPECT_EQ(tree.path(old, "/"), "/docs/old");

    EXPECT_TRUE(tree.moveNode(old, media));
    EXPECT_EQ(tree.path(old, "/"), "/media/old");
    EXPECT_EQ(tree.nodeID("/media/old/c.txt", "/"), at(tree, "media/old/c.txt"));
    EXPECT_EQ(tree.nodeID("/docs/old", "/"), std::nullopt);
    tree.recomputeTotals();
    // The 5 bytes of c.txt travel with "old": docs falls from 35 to 30 and media rises from 900 to
    // 905. The sums are right only because of the recompute before them, since a move does not
    // adjust totals.
    EXPECT_EQ(tree.total(docs), 30);
    EXPECT_EQ(tree.total(media), 905);
    EXPECT_TRUE(tree.isStructurallyValid());
}

TEST(ScanTreeTotals, RecomputeLeavesDetachedTombstonesAlone)
{
    ScanTree tree = testing::sampleTree();
    const NodeID clip = at(tree, "media/clip.mov");
    const NodeID media = at(tree, "media");
    tree.removeSubtree(clip);
    // A removed file counts nothing; a removed folder keeps what it had.
    DirectorySubdirItem shedItem;
    shedItem.name = "shed";
    // appendChildren returns the folders that are to be listed. "shed" is the only one in this
    // call, so the first entry is its identifier.
    const NodeID shed = tree.appendChildren({}, {shedItem}, media, 0).at(0);
    tree.removeSubtree(shed);
    auto totals = testing::totalsOf(tree);
    // A value that no sum could give, planted on the detached folder. The recompute deals with
    // what hangs on the root, so the number is still there afterwards.
    totals[static_cast<std::size_t>(shed)] = 12345;
    tree.replaceTotals(totals);
    tree.recomputeTotals();
    EXPECT_EQ(tree.total(clip), 0);
    EXPECT_EQ(tree.total(shed), 12345);
    // Without the 600 bytes of clip.mov, media falls from 900 to 300. The root then holds 300 + 35
    // + 100 = 435 bytes in five files.
    EXPECT_EQ(tree.total(at(tree, "media")), 300);
    EXPECT_EQ(tree.total(rootID), 435);
    EXPECT_EQ(tree.fileCount(rootID), 5u);
}

TEST(ScanTreeTotals, RecomputeFillsTotalsCountsAndLastUse)
{
    ScanTree tree;
    Listing().dir("d", DirSpec{.modified = 10}).into(tree, rootID);
    Listing()
        .file("a", FileSpec{.size = 3, .modified = 20, .accessed = 90})
        .file("b", FileSpec{.size = 4, .modified = 70})
        .into(tree, at(tree, "d"));
    ScanTreeColumns columns = tree.exportColumns();
    ScanTree rebuilt(std::move(columns));
    EXPECT_EQ(rebuilt.total(rootID), 0) << "derived columns start at zero";
    // Everything derived comes from the rows alone: 3 + 4 = 7 bytes, two files, and the latest
    // date found below, the 90 of "a", carried through "d" up to the root.
    rebuilt.recomputeTotals();
    EXPECT_EQ(rebuilt.total(rootID), 7);
    EXPECT_EQ(rebuilt.fileCount(rootID), 2u);
    EXPECT_EQ(rebuilt.lastUse(at(rebuilt, "d")), 90u);
    EXPECT_EQ(rebuilt.lastUse(rootID), 90u);
}

// --- rebuilding and validation ----------------------------------------------------------

TEST(ScanTreeColumnsTest, ExportedColumnsRebuildTheSameTree)
{
    ScanTree tree = testing::sampleTree();
    // Two links to one file, the second a duplicate of size 0. The rebuilt tree therefore has to
    // bring back link records and their index, not just rows and names.
    Listing().file("l1", FileSpec{.size = 50, .links = 3, .fileID = 9}).file("l2", FileSpec{.size = 50, .links = 3, .fileID = 9})
        .into(tree, at(tree, "media"));
    tree.recomputeTotals();
    ScanTree rebuilt(tree.exportColumns());
    rebuilt.recomputeTotals();
    EXPECT_TRUE(rebuilt.isStructurallyValid());
    for (NodeID id = 0; id < tree.nodeCount(); ++id) {
        EXPECT_EQ(rebuilt.path(id, "/"), tree.path(id, "/"));
        EXPECT_EQ(rebuilt.total(id), tree.total(id));
        EXPECT_EQ(rebuilt.hardLink(id), tree.hardLink(id));
        EXPECT_EQ(rebuilt.directoryFileID(id), tree.directoryFileID(id));
    }
    EXPECT_EQ(rebuilt.columns().hardLinkIndex, tree.columns().hardLinkIndex);
    // Another sighting of the same target after loading is still a duplicate.
    Listing().file("l3", FileSpec{.size = 50, .links = 3, .fileID = 9}).into(rebuilt, rootID);
    // The size is 0 because the key was found in the rebuilt index, which the new tree made from
    // the stored link records.
    EXPECT_EQ(rebuilt.rawSize(at(rebuilt, "l3")), 0);

    // nameOffset has one entry more than there are rows, since name i runs from offset i to offset
    // i + 1. With one entry fewer the last name would have no end, so the constructor throws.
    ScanTreeColumns shortOffsets = tree.exportColumns();
    shortOffsets.nameOffset.pop_back();
    EXPECT_THROW(ScanTree{std::move(shortOffsets)}, std::invalid_argument);
}

TEST(ScanTreeColumnsTest, ChunkedColumnsAreAdoptedWithTheirDerivedColumns)
{
    ScanTree tree = testing::sampleTree();
    tree.recomputeTotals();
    const ScanTreeColumns plain = tree.exportColumns();
    // Makes a new set on each call, because the constructor takes the columns over and several
    // trees are built from them. The preorder is left empty, which means that none is given.
    auto chunked = [&plain] {
        ScanTreeChunkedColumns c;
        c.rawSize = ChunkedColumn<std::int64_t>::fromSpan(plain.rawSize);
        c.parent = ChunkedColumn<std::int32_t>::fromSpan(plain.parent);
        c.firstChild = ChunkedColumn<std::int32_t>::fromSpan(plain.firstChild);
        c.nextSibling = ChunkedColumn<std::int32_t>::fromSpan(plain.nextSibling);
        c.type = ChunkedColumn<std::uint8_t>::fromSpan(plain.type);
        c.flags = ChunkedColumn<std::uint8_t>::fromSpan(plain.flags);
        c.kind = ChunkedColumn<std::uint8_t>::fromSpan(plain.kind);
        c.modified = ChunkedColumn<std::uint32_t>::fromSpan(plain.modified);
        c.accessed = ChunkedColumn<std::uint32_t>::fromSpan(plain.accessed);
        c.nameOffset = ChunkedColumn<std::uint32_t>::fromSpan(plain.nameOffset);
        c.nameBytes = ChunkedColumn<std::uint8_t>::fromSpan(plain.nameBytes);
        c.directoryFileIDs = plain.directoryFileIDs;
        c.hardLinks = plain.hardLinks;
        return c;
    };
    const std::size_t n = plain.rawSize.size();

    // Without derived columns they start at zero, as from plain columns.
    const ScanTree bare(chunked());
    const ScanTree fromPlain(plain);
    EXPECT_EQ(bare.total(rootID), 0);
    EXPECT_EQ(bare.exportColumns().nameBytes, plain.nameBytes);
    EXPECT_EQ(bare.columns().hardLinkIndex, fromPlain.columns().hardLinkIndex);
    for (NodeID id = 0; id < tree.nodeCount(); ++id) {
        EXPECT_EQ(bare.path(id, "/"), tree.path(id, "/"));
        EXPECT_EQ(bare.hardLink(id), tree.hardLink(id));
        EXPECT_EQ(bare.directoryFileID(id), tree.directoryFileID(id));
    }


    // Given a proven preorder, the folders are summed along it.
    ScanTreeChunkedColumns withOrder = chunked();
    // The walk names a folder before anything below it. Going through that order backwards meets
    // the children before their folder, so one pass is enough to sum everything.
    tree.walkPreorder(rootID, [&](NodeID id) {
        withOrder.preorder.push_back(id);
        return true;
    });
    const ScanTree adopted(std::move(withOrder));
    for (NodeID id = 0; id < tree.nodeCount(); ++id) {
        // The sums agree with those of the source tree without a call to recomputeTotals(); the
        // constructor has filled them in from the preorder.
        EXPECT_EQ(adopted.total(id), tree.total(id));
        EXPECT_EQ(adopted.fileCount(id), tree.fileCount(id));
        EXPECT_EQ(adopted.lastUse(id), tree.lastUse(id));
        EXPECT_EQ(adopted.outstanding(id), 0);
    }

    // Every length disagreement is refused, derived columns included.
    const std::vector<std::pair<const char*, std::function<void(ScanTreeChunkedColumns&)>>> bad = {
        {"no rows", [](ScanTreeChunkedColumns& c) { c = ScanTreeChunkedColumns{}; }},
        {"short parent", [](ScanTreeChunkedColumns& c) { c.parent.truncate(c.parent.size() - 1); }},
        {"long type", [](ScanTreeChunkedColumns& c) { c.type.push_back(1); }},
        {"offsets one short", [](ScanTreeChunkedColumns& c) { c.nameOffset.truncate(c.nameOffset.size() - 1); }},
        {"short order", [n](ScanTreeChunkedColumns& c) { c.preorder.assign(n - 1, 0); }},
        {"long order", [n](ScanTreeChunkedColumns& c) { c.preorder.assign(n + 1, 0); }},
    };
    // A preorder may be left out, but one that is given needs exactly n entries: n - 1 and n + 1
    // are both refused. A set without rows is refused too, since a tree has at least its root.
    for (const auto& [what, change] : bad) {
        ScanTreeChunkedColumns c = chunked();
        change(c);
        EXPECT_THROW(ScanTree{std::move(c)}, std::invalid_argument) << what;
    }
}

TEST(ScanTreeColumnsTest, StructuralCheckCatchesCorruptedColumns)
{
    const ScanTree good = testing::sampleTree();
    ASSERT_TRUE(good.isStructurallyValid());
    const ScanTreeColumns base = good.exportColumns();
    // The index of the last row. As nameOffset has one entry more than the other columns, last + 1
    // is its final entry, the end of the last name.
    const auto last = base.rawSize.size() - 1;
    const auto n = static_cast<std::int32_t>(base.rawSize.size());

    struct Case {
        const char* what;
        std::function<void(ScanTreeColumns&)> corrupt;
    };
    // Each case leaves the column lengths right and spoils a value, so the constructor accepts it
    // and the structural check has to find it. Identifiers run from 0 to n - 1, which makes
    // firstChild[0] = n the first one out of range; nameOffset[1] = 1 gives the root a name of one
    // byte.
    const std::vector<Case> cases = {
        {"root with a parent", [](ScanTreeColumns& c) { c.parent[0] = 1; }},
        {"root with a size", [](ScanTreeColumns& c) { c.rawSize[0] = 5; }},
        {"root with a name", [](ScanTreeColumns& c) { c.nameOffset[1] = 1; }},
        {"root child out of range", [n](ScanTreeColumns& c) { c.firstChild[0] = n; }},
        {"parent out of range", [n, last](ScanTreeColumns& c) { c.parent[last] = n + 7; }},
        {"negative sibling", [last](ScanTreeColumns& c) { c.nextSibling[last] = -5; }},
        {"child out of range", [last](ScanTreeColumns& c) { c.firstChild[last] = 1 << 30; }},
        {"offsets decrease", [last](ScanTreeColumns& c) { c.nameOffset[last + 1] = c.nameOffset[last] - 1; }},
        {"offset past the names", [last](ScanTreeColumns& c) { c.nameOffset[last + 1] += 100; }},
    };
    for (const auto& test : cases) {
        ScanTreeColumns columns = base;
        test.corrupt(columns);
        const ScanTree bad(std::move(columns));
        EXPECT_FALSE(bad.isStructurallyValid()) << test.what;
    }
    // Queries on a damaged name range give nothing instead of reading out of bounds.
    ScanTreeColumns columns = base;
    columns.nameOffset[last + 1] += 100;
    const ScanTree bad(std::move(columns));
    EXPECT_EQ(bad.name(static_cast<NodeID>(last)), std::nullopt);
}

TEST(ScanTreeColumnsTest, CyclicListsCannotHangWalks)
{
    ScanTree tree = testing::sampleTree();
    ScanTreeColumns c = tree.exportColumns();
    const auto docs = static_cast<std::size_t>(at(tree, "docs"));
    const auto old = static_cast<std::size_t>(at(tree, "docs/old"));
    // The list of "old" used to begin with c.txt. Now it begins with docs, so docs leads to old
    // and old back to docs, and c.txt hangs on no list at all.
    c.firstChild[old] = static_cast<std::int32_t>(docs);  // old lists its own ancestor
    ScanTree damaged(std::move(c));
    EXPECT_TRUE(damaged.isStructurallyValid()) << "ranges are fine; only the lists loop";
    // No value is checked for this call, nor for compacted() at the end: that they return despite
    // the loop is the point.
    damaged.recomputeTotals();
    int visits = 0;
    // The callback gives up at 1000 visits, so a walk going round in circles would end in a wrong
    // count instead of a hang. Ten rows without c.txt make 9 visits.
    damaged.walkPreorder(rootID, [&](NodeID) { return ++visits < 1000; });
    EXPECT_EQ(visits, damaged.nodeCount() - 1) << "everything but the file cut off by the loop, once";
    EXPECT_FALSE(damaged.childIDs(static_cast<NodeID>(old)).empty());
    (void)damaged.compacted();
}

TEST(ScanTreeWalks, PreorderReachableAndCompacted)
{
    ScanTree tree = testing::sampleTree();
    std::vector<std::string> visited;
    tree.walkPreorder(rootID, [&](NodeID id) {
        visited.push_back(*tree.path(id, "/"));
        return true;
    });
    // Each folder comes right before its own contents, and siblings follow in list order, newest
    // first with folders ahead of files.
    EXPECT_EQ(visited, (std::vector<std::string>{"/", "/media", "/media/pic.jpg", "/media/clip.mov", "/docs",
                                                 "/docs/old", "/docs/old/c.txt", "/docs/b.pdf", "/docs/a.txt",
                                                 "/top.zip"}));
    int seen = 0;
    // Returning false ends the walk at the current node. The third visit still counts, and there
    // is no fourth.
    tree.walkPreorder(rootID, [&](NodeID) { return ++seen < 3; });
    EXPECT_EQ(seen, 3);

    const NodeID docs = at(tree, "docs");
    tree.removeSubtree(docs);
    // One bit per identifier, 64 to a word, so the ten rows fit in a single word. Tombstones keep
    // their positions as clear bits: with docs and its contents gone, 5 of the 10 bits are set.
    const auto bits = tree.reachableSet();
    ASSERT_EQ(bits.size(), 1u);
    EXPECT_FALSE(bits[0] & (1ull << docs));
    EXPECT_TRUE(bits[0] & 1ull);
    EXPECT_EQ(std::popcount(bits[0]), tree.liveCount());
}

// --- seeded random operations --------------------------------------------------------

std::set<std::string> livePaths(const ScanTree& tree)
{
    // Each node the walk reaches is linked to the root, so its path can be taken without a check.
    // A set ignores order and would merge equal paths; the trees compared through it have no two
    // nodes with the same path.
    std::set<std::string> out;
    tree.walkPreorder(rootID, [&](NodeID id) {
        out.insert(*tree.path(id, "/r"));
        return true;
    });
    return out;
}

// The recompute runs on a copy, so the check does not repair the very totals it is meant to judge.
void expectTotalsMatchRecompute(const ScanTree& tree, int step)
{
    ScanTree fresh = tree;
    fresh.recomputeTotals();
    tree.walkPreorder(rootID, [&](NodeID id) {
        EXPECT_EQ(tree.total(id), fresh.total(id)) << "step " << step << " node " << *tree.path(id, "/r");
        EXPECT_EQ(tree.fileCount(id), fresh.fileCount(id)) << "step " << step;
        // Ends the walk at the first failure. One wrong total usually means wrong totals in the
        // folders above it too, and each would be reported again.
        return !::testing::Test::HasFailure();
    });
}

TEST(ScanTreeRandom, IncrementalTotalsAlwaysEqualRecomputeAndCompactionKeepsPaths)
{
    // The engine gives the same numbers for the same seed, so a failing run can be repeated. How
    // uniform_int_distribution turns them into a range is left to the standard library, so the
    // edits can differ from one library to another.
    std::mt19937 rng(20261213);
    auto pick = [&](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(rng); };

    ScanTree tree;
    std::vector<NodeID> folders{rootID};
    int nameCounter = 0;
    for (int step = 0; step < 400 && !HasFailure(); ++step) {
        // Folders removed in earlier steps are dropped here, since appending under a tombstone
        // throws. The root cannot be removed, so at least one folder is left and pick() gets a
        // bound of 1 or more.
        std::vector<NodeID> live;
        for (NodeID f : folders)
            if (tree.isLive(f)) live.push_back(f);
        folders = live;
        const NodeID target = folders[static_cast<std::size_t>(pick(static_cast<int>(folders.size())))];
        const int op = pick(10);
        if (op < 6) {
            Listing listing;
            const int files = pick(6);
            for (int i = 0; i < files; ++i) {
                FileSpec spec{.size = pick(5000)};
                // One file in five is a hard link. Eight identifiers on two volumes make just 16
                // keys, so the same file turns up again often.
                if (pick(5) == 0) {
                    spec.links = 2;
                    spec.fileID = static_cast<std::uint64_t>(pick(8));
                }
                listing.file("f" + std::to_string(nameCounter++), spec);
            }
            const int dirs = pick(3);
            for (int i = 0; i < dirs; ++i) listing.dir("d" + std::to_string(nameCounter++));
            // Now and then two entries whose names cannot be stored; their 99 bytes each must not
            // show up in any total.
            if (pick(8) == 0) listing.file("", 99).file("a/b", 99);
            const auto fresh = listing.into(tree, target, static_cast<std::uint16_t>(pick(2)));
            folders.insert(folders.end(), fresh.begin(), fresh.end());
        } else if (op < 8) {
            tree.removeChildren(target);
        } else if (op == 8 && target != rootID) {
            // What the store does for a trashed item.
            const bool file = tree.type(target) == ScanNodeType::file;
            // Size, parent and file count have to be read before the removal, because afterwards
            // the parent reads as noneID. removeSubtree leaves the ancestors' totals alone, so the
            // amounts are then taken off from the parent upward.
            const std::int64_t bytes = file ? tree.rawSize(target) : tree.total(target);
            const NodeID parent = tree.parent(target);
            const std::uint32_t files = tree.fileCount(target);
            tree.removeSubtree(target);
            tree.subtractFromAncestors(parent, bytes, files);
        } else {
            // Reached for 9, and also for 8 when the root was drawn. The move can be refused, for
            // the root or for a destination inside the moving folder; the recompute then finds the
            // totals as they already were.
            const NodeID other = folders[static_cast<std::size_t>(pick(static_cast<int>(folders.size())))];
            tree.moveNode(target, other);
            tree.recomputeTotals();  // moves leave totals to the caller
        }
        expectTotalsMatchRecompute(tree, step);
        ASSERT_TRUE(tree.isStructurallyValid());

        // Runs at steps 49, 99 and so on up to 399. Compaction hands out new identifiers, so the
        // two trees are compared by their paths.
        if (step % 50 == 49) {
            const ScanTree compact = tree.compacted();
            EXPECT_EQ(compact.tombstoneCount(), 0);
            EXPECT_EQ(compact.liveCount(), static_cast<std::int64_t>(livePaths(tree).size()));
            EXPECT_EQ(livePaths(compact), livePaths(tree));
            EXPECT_TRUE(compact.isStructurallyValid());
            expectTotalsMatchRecompute(compact, step);
        }
    }
    // Makes sure the run really built up a tree and left tombstones in it; otherwise the checks in
    // the loop would have proved little.
    EXPECT_GT(tree.nodeCount(), 200);
    EXPECT_GT(tree.tombstoneCount(), 0);
}

TEST(ScanTreeRandom, RecomputeOfAnAppendedTreeEqualsTheFullWalk)
{
    // A tree that was only appended to is summed in one sweep over its
    // identifiers; the same tree rebuilt from its columns (which promises
    // nothing about its shape) is summed by walking its lists. Both must
    // agree on every node.
    std::mt19937 rng(7);
    auto pick = [&](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(rng); };
    ScanTree tree;
    std::vector<NodeID> folders{rootID};
    int nameCounter = 0;
    for (int step = 0; step < 600; ++step) {
        const NodeID target = folders[static_cast<std::size_t>(pick(static_cast<int>(folders.size())))];
        Listing listing;
        for (int i = pick(8); i > 0; --i) {
            FileSpec spec{.size = pick(9000), .modified = static_cast<std::uint32_t>(pick(100000))};
            if (pick(4) == 0) spec.accessed = static_cast<std::uint32_t>(pick(200000));
            if (pick(6) == 0) {
                spec.links = 2;
                spec.fileID = static_cast<std::uint64_t>(pick(20));
            }
            listing.file("f" + std::to_string(nameCounter++), spec);
        }
        for (int i = pick(3); i > 0; --i) {
            // A mount point gets a row but is not among the folders that into() returns. It
            // therefore does not become a target and stays empty.
            DirSpec spec{.mountPoint = pick(10) == 0, .modified = static_cast<std::uint32_t>(pick(300000))};
            listing.dir("d" + std::to_string(nameCounter++), spec);
        }
        const auto fresh = listing.into(tree, target, static_cast<std::uint16_t>(pick(2)));
        folders.insert(folders.end(), fresh.begin(), fresh.end());
    }
    ScanTree walked(tree.exportColumns());
    const std::vector<std::int64_t> zeros(static_cast<std::size_t>(tree.nodeCount()), 0);
    // Wipes the totals in both trees, so the values compared below come from the two recomputes
    // and not from the sums kept up during the appends.
    tree.replaceTotals(zeros);
    walked.replaceTotals(zeros);
    tree.recomputeTotals();
    walked.recomputeTotals();
    ASSERT_GT(tree.nodeCount(), 1500);
    // Nothing was removed from this tree, so each identifier up to nodeCount() is reachable and
    // both ways of summing must have filled it in.
    for (NodeID id = 0; id < tree.nodeCount(); ++id) {
        ASSERT_EQ(tree.total(id), walked.total(id)) << id;
        ASSERT_EQ(tree.fileCount(id), walked.fileCount(id)) << id;
        ASSERT_EQ(tree.lastUse(id), walked.lastUse(id)) << id;
    }
}

TEST(ScanTreeRandom, CompactedDropsTombstonesAndKeepsIdentities)
{
    ScanTree tree = testing::sampleTree();
    Listing().dir("keep", DirSpec{.fileID = 42}).file("hl", FileSpec{.size = 9, .links = 2, .fileID = 5}).into(tree, rootID);
    tree.removeSubtree(at(tree, "docs"));
    const ScanTree compact = tree.compacted();
    EXPECT_EQ(compact.tombstoneCount(), 0);
    EXPECT_EQ(compact.liveCount(), tree.liveCount());
    // Twelve rows less the five of docs leave seven. The compacted tree has no gaps, so its node
    // count equals the live count.
    EXPECT_EQ(compact.nodeCount(), tree.liveCount());
    EXPECT_EQ(livePaths(compact), livePaths(tree));
    // Nodes are looked up by path in the compacted tree, as an identifier from the old tree need
    // not mean the same node there.
    EXPECT_EQ(compact.directoryFileID(at(compact, "keep")), (DirectoryFileID{0, 42}));
    EXPECT_EQ(compact.hardLink(at(compact, "hl")), (HardLinkRecord{0, 5, 9}));
    EXPECT_TRUE(compact.columns().hardLinkIndex.contains({0, 5}));
    // Child order is kept.
    EXPECT_EQ(names(compact, compact.childIDs(rootID)), names(tree, tree.childIDs(rootID)));
}

// --- copies ------------------------------------------------------------------------------

TEST(ScanTreeCopies, ACopyTakenBeforeAnAppendIsUnchangedAfterIt)
{
    ScanTree tree;
    // Enough rows to span several chunks of every column.
    Listing big;
    for (int i = 0; i < 20000; ++i) big.file("file-" + std::to_string(i), i);
    big.dir("sub");
    big.into(tree, rootID);
    const ScanTree copy = tree;
    const auto countBefore = copy.nodeCount();
    const auto totalBefore = copy.total(rootID);
    const auto childrenBefore = copy.childIDs(rootID).size();

    // "late" adds 1000 bytes and the next line takes them off again, so "newest" with its 7 bytes
    // is the one lasting change to the root's total.
    Listing().file("late", 1000).into(tree, at(tree, "sub"));
    tree.removeChildren(at(tree, "sub"));
    tree.setFlags(5, ScanNodeFlags::accessDenied);
    Listing().file("newest", 7).into(tree, rootID);

    EXPECT_EQ(copy.nodeCount(), countBefore);
    EXPECT_EQ(copy.total(rootID), totalBefore);
    EXPECT_EQ(copy.childIDs(rootID).size(), childrenBefore);
    EXPECT_EQ(copy.flags(5).rawValue, 0);
    EXPECT_EQ(copy.nodeID("/newest", "/"), std::nullopt);
    EXPECT_EQ(copy.tombstoneCount(), 0);
    EXPECT_EQ(tree.total(rootID), totalBefore + 7);

    // The copy shares the chunks the writes did not touch.
    const auto& original = tree.columns().rawSize;
    const auto& copied = copy.columns().rawSize;
    // With more than two chunks, chunk 1 is neither the first, which holds the root, nor the last,
    // where new rows go. None of the writes above reaches it in this column, so both trees must
    // still hold the same memory.
    ASSERT_GT(copied.chunkCount(), 2u);
    EXPECT_TRUE(original.chunkIsShared(1));
    EXPECT_TRUE(copied.chunkIsShared(1));
}


// A wide listing goes in as whole columns; appending its entries one by one
// is the plain reading of the same rows, so both trees must agree exactly.
// The listing spans chunk boundaries of every column, names straddle arena
// chunks, and a copy is taken while the last chunks are still partly filled.
TEST(ScanTreeCopies, AWideListingEqualsItsEntriesAppendedOneByOneAndLeavesACopyAlone)
{
    std::mt19937 rng(7);
    auto pick = [&](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(rng); };
    // One name in twenty gets a leading dot, which brings in the dotName flag. With at most 199
    // filler bytes the longest name, extension included, has 210, so none is dropped by chance for
    // exceeding 255.
    auto nameOf = [&](const std::string& stem) {
        std::string name = (pick(20) == 0 ? "." : "") + stem;
        name.append(static_cast<std::size_t>(pick(200)), static_cast<char>('a' + pick(26)));
        return name;
    };

    Listing first;
    for (int i = 0; i < 7000; ++i) first.file(nameOf("f" + std::to_string(i)), i);
    first.file("early-link", FileSpec{.size = 300, .links = 3, .fileID = 11});
    first.dir("sub");

    // Built once and then given to both trees, so the random names, sizes and links are the same
    // for the two ways of appending.
    Listing wide;
    for (int i = 0; i < 12000; ++i) {
        FileSpec spec{.size = pick(100000), .modified = static_cast<std::uint32_t>(i)};
        if (pick(40) == 0) spec.accessed = static_cast<std::uint32_t>(pick(1000));
        if (pick(30) == 0) {
            spec.links = 2;
            spec.fileID = static_cast<std::uint64_t>(pick(50) + 10);  // 11 repeats a link of the first listing
        }
        if (pick(100) == 0) spec.flags = kFileFlagDataless;
        wide.file(nameOf("w" + std::to_string(i)) + (i % 3 == 0 ? ".jpg" : ".txt"), spec);
        auto& item = wide.mutableListing().files.back();
        if (pick(50) == 0) {
            item.privateSize = 77;
            item.extFlags = 1;
        }
    }
    wide.file("").file("a/b").file("..");  // dropped
    // Folder 5 is a mount point and folder 9 is dataless, and neither is handed out for listing.
    // 698 of the 700 are left, the number expected of outstanding(sub) further down.
    for (int i = 0; i < 700; ++i)
        wide.dir(nameOf("d" + std::to_string(i)), DirSpec{.fileID = static_cast<std::uint64_t>(i),
                                                         .mountPoint = i == 5,
                                                         .dataless = i == 9});
    wide.dir("bad/name");

    ScanTree tree;
    ScanTree reference;
    first.into(tree, rootID);
    first.into(reference, rootID);
    const ScanTree copy = tree;
    const ScanTreeColumns copyBefore = copy.exportColumns();
    const std::int64_t copyTotal = copy.total(rootID);

    // The wide listing goes in on volume 1 and the first one on volume 0. Identifier 11 occurs on
    // both but forms two keys, so "early-link" does not turn the wide listing's file into a
    // duplicate.
    const std::vector<NodeID> toList = wide.into(tree, at(tree, "sub"), 1);
    std::vector<NodeID> oneByOne;
    const NodeID sub = at(reference, "sub");
    // Files first and then folders, each in listing order, because a whole listing gets its rows
    // in that order. Only then does a row have the same identifier in both trees, which comparing
    // the columns entry by entry depends on.
    for (const auto& f : wide.listing().files) {
        DirectoryListing single;
        single.files.push_back(f);
        (void)reference.appendListing(single, sub, 1);
    }
    for (const auto& d : wide.listing().directories) {
        DirectoryListing single;
        single.directories.push_back(d);
        for (NodeID id : reference.appendListing(single, sub, 1)) oneByOne.push_back(id);
    }

    EXPECT_EQ(toList, oneByOne);
    ASSERT_EQ(tree.nodeCount(), reference.nodeCount());
    ASSERT_GT(tree.columns().rawSize.chunkCount(), 2u);
    const ScanTreeColumns got = tree.exportColumns();
    const ScanTreeColumns want = reference.exportColumns();
    EXPECT_EQ(got.rawSize, want.rawSize);
    EXPECT_EQ(got.parent, want.parent);
    EXPECT_EQ(got.firstChild, want.firstChild);
    EXPECT_EQ(got.nextSibling, want.nextSibling);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.flags, want.flags);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.modified, want.modified);
    EXPECT_EQ(got.accessed, want.accessed);
    EXPECT_EQ(got.nameOffset, want.nameOffset);
    EXPECT_EQ(got.nameBytes, want.nameBytes);
    EXPECT_EQ(got.directoryFileIDs, want.directoryFileIDs);
    EXPECT_EQ(got.hardLinks, want.hardLinks);
    EXPECT_EQ(testing::totalsOf(tree), testing::totalsOf(reference));
    for (NodeID id = 0; id < tree.nodeCount(); ++id) {
        EXPECT_EQ(tree.fileCount(id), reference.fileCount(id)) << id;
        EXPECT_EQ(tree.lastUse(id), reference.lastUse(id)) << id;
    }
    EXPECT_TRUE(tree.columns().privateSizes == reference.columns().privateSizes);
    EXPECT_TRUE(tree.columns().hardLinkIndex == reference.columns().hardLinkIndex);
    EXPECT_EQ(tree.outstanding(sub), static_cast<std::int32_t>(toList.size()));
    EXPECT_TRUE(tree.isStructurallyValid());

    // The copy still reads as the tree did when it was taken.
    const ScanTreeColumns copyAfter = copy.exportColumns();
    EXPECT_EQ(copyAfter.rawSize, copyBefore.rawSize);
    EXPECT_EQ(copyAfter.nextSibling, copyBefore.nextSibling);
    EXPECT_EQ(copyAfter.firstChild, copyBefore.firstChild);
    EXPECT_EQ(copyAfter.nameOffset, copyBefore.nameOffset);
    EXPECT_EQ(copyAfter.nameBytes, copyBefore.nameBytes);
    EXPECT_EQ(copyAfter.hardLinks, copyBefore.hardLinks);
    EXPECT_EQ(copy.total(rootID), copyTotal);
    // Key {1, 12} can come only from the wide listing, the one read on volume 1. Finding it in the
    // copy would mean that the two trees write to one index.
    EXPECT_FALSE(copy.columns().hardLinkIndex.contains({1, 12}));
    // Full chunks the wide listing did not reach stay shared.
    ASSERT_GT(copy.columns().nameBytes.chunkCount(), 2u);
    EXPECT_TRUE(tree.columns().nameBytes.chunkIsShared(0));
}



// Compared as a whole. freshValues() leaves outstanding at 0, so stored values can match fresh
// ones only after clearOutstanding().
struct NodeValues {
    std::int64_t total = 0;
    std::uint32_t files = 0;
    std::uint32_t use = 0;
    std::int32_t outstanding = 0;
    friend bool operator==(const NodeValues&, const NodeValues&) = default;
    // Lets GoogleTest print the four numbers when two maps differ.
    friend std::ostream& operator<<(std::ostream& out, const NodeValues& v)
    {
        return out << "{" << v.total << ", " << v.files << ", " << v.use << ", " << v.outstanding << "}";
    }
};

// Every reachable node's values worked out afresh from the stored columns
// alone: what recomputing the whole tree has to give.
std::map<NodeID, NodeValues> freshValues(const ScanTree& tree)
{
    std::map<NodeID, NodeValues> out;
    // Works bottom up: the children are visited and added before the node's own entry is written.
    // Last use starts from the later of the node's own two dates and rises with those of its
    // children. As the visit begins at the root, detached tombstones get no entry.
    std::function<NodeValues(NodeID)> visit = [&](NodeID id) {
        NodeValues v;
        v.use = std::max(tree.modified(id), tree.accessed(id));
        if (tree.type(id) == ScanNodeType::file) {
            v.total = tree.rawSize(id);
            v.files = 1;
        } else {
            for (const NodeID c : tree.childIDs(id)) {
                const NodeValues child = visit(c);
                v.total += child.total;
                v.files += child.files;
                v.use = std::max(v.use, child.use);
            }
        }
        out[id] = v;
        return v;
    };
    visit(rootID);
    return out;
}

// Reads the stored values of the nodes reachable from the root, keyed by identifier as in
// freshValues(), so a difference between the two maps points to the node concerned.
std::map<NodeID, NodeValues> valuesOf(const ScanTree& tree)
{
    std::map<NodeID, NodeValues> out;
    tree.walkPreorder(rootID, [&](NodeID id) {
        out[id] = {tree.total(id), tree.fileCount(id), tree.lastUse(id), tree.outstanding(id)};
        return true;
    });
    return out;
}

// Random edits of a tree: listings appended under random folders, nodes
// removed, moved and their folders' totals made again.
class RandomEdits {
public:
    // The same seed and the same calls give the same edits. One object can edit several trees in
    // turn: its generator and name counter carry on from one run to the next.
    explicit RandomEdits(std::uint32_t seed) : rng_(seed) {}

    // Runs `count` edits and returns the folders whose children changed.
    std::vector<NodeID> run(ScanTree& tree, int count)
    {
        std::vector<NodeID> changed;
        for (int i = 0; i < count; ++i) {
            // Collected afresh for each edit, because the one before may have added, removed or
            // moved nodes.
            const std::vector<NodeID> live = liveNodes(tree);
            std::vector<NodeID> folders;
            for (const NodeID id : live)
                if (tree.isFolder(id)) folders.push_back(id);
            const int what = pick(10);
            // With fewer than four live nodes the edit is an append whatever was drawn. Removals
            // and moves thus have at least three nodes besides the root to choose from.
            if (what < 6 || live.size() < 4) {
                const NodeID parent = folders[pick(static_cast<int>(folders.size()))];
                append(tree, parent);
                changed.push_back(parent);
            } else if (what < 8) {
                // The walk begins at the root, so live[0] is the root and is skipped. With 5 live
                // nodes pick(4) gives 0 to 3, hence an index from 1 to 4.
                const NodeID victim = live[1 + pick(static_cast<int>(live.size()) - 1)];
                // Noted before the removal, which cuts the link to the parent. A later edit may
                // remove the noted folder as well, so the returned list can hold tombstones and
                // repeated entries.
                changed.push_back(tree.parent(victim));
                tree.removeSubtree(victim);
            } else {
                const NodeID moving = live[1 + pick(static_cast<int>(live.size()) - 1)];
                const NodeID target = folders[pick(static_cast<int>(folders.size()))];
                const NodeID from = tree.parent(moving);
                // The destination may be the moving node itself or lie below it. Such a move is
                // refused, and then neither folder has changed.
                if (tree.moveNode(moving, target)) {
                    changed.push_back(from);
                    changed.push_back(target);
                }
            }
        }
        return changed;
    }

private:
    // Takes the engine's output modulo n, without a library distribution in between, so the draws
    // are the same with each standard library. A bound of 0 is raised to 1, which avoids a
    // division by zero and gives 0.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(std::max(n, 1))); }

    static std::vector<NodeID> liveNodes(const ScanTree& tree)
    {
        std::vector<NodeID> out;
        tree.walkPreorder(rootID, [&](NodeID id) {
            out.push_back(id);
            return true;
        });
        return out;
    }

    void append(ScanTree& tree, NodeID parent)
    {
        // Between 0 and 5 files, with sizes in steps of 512 from 0 up to 39 * 512 = 19,968.
        std::vector<DirectoryFileItem> files(static_cast<std::size_t>(pick(6)));
        for (auto& f : files) {
            f.name = "f" + std::to_string(counter_++);
            f.allocatedSize = 512 * pick(40);
            f.modifiedTime = 1'000 + static_cast<std::uint32_t>(pick(5'000));
            if (pick(2) == 0) f.accessedTime = 1'000 + static_cast<std::uint32_t>(pick(9'000));
            // The counter has already moved on when the identifier is formed: "f0" gets 10,001. No
            // two entries from one object share an identifier.
            f.fileID = 10'000 + counter_;
        }
        std::vector<DirectorySubdirItem> dirs(static_cast<std::size_t>(pick(3)));
        for (auto& d : dirs) {
            d.name = "d" + std::to_string(counter_++);
            d.modifiedTime = static_cast<std::uint32_t>(pick(7'000));
            d.fileID = 10'000 + counter_;
            d.isMountPoint = pick(8) == 0;
        }
        (void)tree.appendChildren(files, dirs, parent, 0);
    }

    std::mt19937 rng_;
    // Used for files and folders alike and not reset between runs, so one object does not make the
    // same name twice, even across several trees.
    int counter_ = 0;
};


TEST(ScanTreeLayout, EveryNodesValuesEqualAFreshRecomputeThroughEditsAndCopies)
{
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        RandomEdits edits(seed);
        ScanTree tree;
        (void)edits.run(tree, 150);
        // A full recompute gives a sound starting point for the partial ones below. Clearing the
        // outstanding counts brings them to the 0 that freshValues() uses.
        tree.recomputeTotals();
        tree.clearOutstanding();
        ASSERT_EQ(valuesOf(tree), freshValues(tree)) << "seed " << seed;

        // A copy shares its chunks; each side then goes its own way, and
        // neither sees the other's edits.
        ScanTree copy = tree;
        const auto copied = valuesOf(copy);
        // The argument is evaluated first: 120 edits change the tree and return the folders they
        // touched. The recompute then starts from those folders alone and must still leave each
        // reachable node, up to the root, with the right values.
        tree.recomputeTotals(edits.run(tree, 120));
        EXPECT_EQ(valuesOf(copy), copied) << "seed " << seed;
        tree.clearOutstanding();
        EXPECT_EQ(valuesOf(tree), freshValues(tree)) << "seed " << seed;
        copy.recomputeTotals(edits.run(copy, 120));
        copy.clearOutstanding();
        EXPECT_EQ(valuesOf(copy), freshValues(copy)) << "seed " << seed;

        // A compacted tree and one rebuilt from its stored columns agree.
        const ScanTree compact = tree.compacted();
        EXPECT_EQ(compact.total(rootID), tree.total(rootID));
        EXPECT_EQ(valuesOf(compact).size(), valuesOf(tree).size());
        // Compaction changes identifiers, so this tree is held against its own rows. The rebuilt
        // tree below keeps them, so its map can be compared with that of the source directly.
        EXPECT_EQ(valuesOf(compact), freshValues(compact)) << "seed " << seed;
        ScanTree rebuilt(tree.exportColumns());
        rebuilt.recomputeTotals();
        EXPECT_EQ(valuesOf(rebuilt), valuesOf(tree)) << "seed " << seed;
    }
}

TEST(ScanTreeLayout, FilesDeriveTheirValuesAndOnlyFoldersTakeFolderRows)
{
    ScanTree tree;
    DirectoryFileItem file;
    file.name = "f";
    file.allocatedSize = 4096;
    file.modifiedTime = 50;
    file.accessedTime = 70;
    DirectorySubdirItem sub;
    sub.name = "d";
    sub.accessedTime = 9;
    DirectorySubdirItem mount = sub;
    mount.name = "m";
    mount.isMountPoint = true;
    // The mount point is not returned for listing, so folders.at(0) is "d".
    const auto folders = tree.appendChildren({file}, {sub, mount}, rootID, 0);
    const NodeID f = *tree.nodeID("f", "/");
    EXPECT_EQ(tree.total(f), 4096);
    EXPECT_EQ(tree.fileCount(f), 1u);
    EXPECT_EQ(tree.lastUse(f), 70u);
    EXPECT_EQ(tree.outstanding(f), 0);
    EXPECT_EQ(tree.outstanding(rootID), 1) << "the mount point is not listed";
    EXPECT_EQ(tree.lastUse(folders.at(0)), 9u);
    // Four nodes but three folder rows. The file has none: its total is its size, its count is 1
    // and its last use is max(50, 70) = 70, all read from its own row.
    EXPECT_EQ(tree.columns().folderSlots.folderCount(), 3u) << "the root, the folder and the mount point";
    EXPECT_EQ(tree.columns().folderTotal.size(), 3u);

    // Setting a file's size is its total at once; a removed file counts nothing.
    tree.applySizeCorrections({{f, 8192}});
    EXPECT_EQ(tree.total(f), 8192);
    tree.removeSubtree(f);
    EXPECT_EQ(tree.total(f), 0);
    EXPECT_EQ(tree.fileCount(f), 0u);
}

TEST(ScanTreeHardLinks, TheLinkWhosePathSortsFirstCarriesTheBytes)
{
    ScanTree tree;
    Listing().dir("b").dir("a").dir("a-").into(tree, rootID);
    const auto link = FileSpec{.size = 8'192, .links = 2, .fileID = 9};
    Listing().file("x", link).into(tree, at(tree, "b"));
    Listing().file("x", link).into(tree, at(tree, "a"));
    Listing().file("x", link).into(tree, at(tree, "a-"));
    // Met first, b/x carries the bytes until the scan's end settles them.
    ASSERT_EQ(tree.rawSize(at(tree, "b/x")), 8'192);

    // "/a-/x" sorts before "/a/x": '-' is below '/'.
    const std::vector<NodeID> moved = tree.settleHardLinkOwners();
    // The result names the folders whose sums have changed: "b" lost the bytes and "a-" gained
    // them. "a" held a duplicate of size 0 before and after, so it is not in the set.
    EXPECT_EQ(std::set<NodeID>(moved.begin(), moved.end()), (std::set<NodeID>{at(tree, "b"), at(tree, "a-")}));
    tree.recomputeTotals(moved);
    // Collects the sizes of the links that are still live. On the way it checks that flag and size
    // agree: a size of 0 goes with the duplicate flag, any other size goes without it.
    auto carriers = [&] {
        std::map<std::string, std::int64_t> out;
        for (const char* path : {"a/x", "a-/x", "b/x"}) {
            const auto id = tree.nodeID(path, "/");
            if (!id || !tree.isLive(*id)) continue;
            out[path] = tree.rawSize(*id);
            EXPECT_EQ(tree.flags(*id).contains(ScanNodeFlags::hardLinkDuplicate), tree.rawSize(*id) == 0) << path;
        }
        return out;
    };
    using Sizes = std::map<std::string, std::int64_t>;
    EXPECT_EQ(carriers(), (Sizes{{"a-/x", 8'192}, {"a/x", 0}, {"b/x", 0}}));
    EXPECT_EQ(tree.total(rootID), 8'192);
    EXPECT_TRUE(tree.settleHardLinkOwners().empty()) << "settled stays settled";

    // The carrier goes: the next link takes the size recorded for the file.
    tree.removeSubtree(at(tree, "a-"));
    // With "a-/x" gone, "/a/x" sorts before "/b/x". Its own size was 0 until now, so the 8,192
    // bytes can come only from its link record.
    tree.recomputeTotals(tree.settleHardLinkOwners());
    EXPECT_EQ(carriers(), (Sizes{{"a/x", 8'192}, {"b/x", 0}}));
    tree.recomputeTotals();
    EXPECT_EQ(tree.total(rootID), 8'192);

    // A lone link whose other links lie outside keeps its bytes.
    ScanTree lone;
    Listing().file("y", {.size = 4'096, .links = 3, .fileID = 5}).into(lone, rootID);
    EXPECT_TRUE(lone.settleHardLinkOwners().empty());
    EXPECT_EQ(lone.rawSize(at(lone, "y")), 4'096);
}

// What the tree counts as its rows are written, and what TreeChanges finds
// between two versions of it, against the rows read one by one, through
// every kind of edit: listings, removals, moves, flags, sizes, dates, hard
// links settling, and a tree made again from its columns.
struct RowValues {
    std::int64_t rawSize;
    NodeID parent, firstChild, nextSibling;
    std::uint8_t type, flags, kind;
    std::uint32_t modified, accessed;
    std::string name;
    std::int64_t total;
    std::uint32_t files, use;
    friend bool operator==(const RowValues&, const RowValues&) = default;
};

RowValues rowOf(const ScanTree& tree, NodeID id)
{
    // The values are matched to the fields by position, so this list has to keep the order in
    // which RowValues declares them.
    return {tree.rawSize(id),  tree.parent(id),   tree.firstChild(id), tree.nextSibling(id),
            tree.type(id),     tree.flags(id).rawValue, tree.kind(id), tree.modified(id),
            tree.accessed(id), tree.name(id).value_or("?"), tree.total(id), tree.fileCount(id),
            tree.lastUse(id)};
}

// The files of one link with bytes, read row by row, by size and date:
// what ScanTree::singleLinkFiles must answer for each size and date.
std::map<std::pair<std::int64_t, std::uint32_t>, std::vector<NodeID>> singleLinkFilesOfEveryRow(const ScanTree& tree)
{
    std::map<std::pair<std::int64_t, std::uint32_t>, std::vector<NodeID>> out;
    // Identifiers rise in this loop, so each list comes out ascending. The tree's answer is
    // compared as a vector and has to be in the same order.
    for (NodeID id = 0; id < tree.nodeCount(); ++id) {
        // Tombstones, folders and files without bytes are left out here. The next line also drops
        // files that hold a link record or are counted under another link.
        if (!tree.isLive(id) || tree.type(id) != ScanNodeType::file || tree.rawSize(id) <= 0) continue;
        if (tree.hardLink(id) || tree.flags(id).contains(ScanNodeFlags::hardLinkDuplicate)) continue;
        out[{tree.rawSize(id), tree.modified(id)}].push_back(id);
    }
    return out;
}

void expectSingleLinkFilesOfEveryRow(const ScanTree& tree, const std::string& when)
{
    // Asks for each pair of size and date that still occurs. A file wrongly kept under its former
    // pair shows up as an extra entry if another file has that pair; a pair that no file has any
    // more is not asked for.
    for (const auto& [sizeDate, ids] : singleLinkFilesOfEveryRow(tree))
        EXPECT_EQ(tree.singleLinkFiles(sizeDate.first, sizeDate.second), ids)
            << when << ": " << sizeDate.first << " bytes at " << sizeDate.second;
}

void expectCountsOfEveryRow(const ScanTree& tree, const std::string& when)
{
    ScanTree::UnreadableMarks marks;
    std::int64_t dataless = 0;
    std::vector<NodeID> large;
    for (NodeID id = 0; id < tree.nodeCount(); ++id) {
        const ScanNodeFlags flags = tree.flags(id);
        // Counted over all rows, tombstones included, as datalessCount() does. The unreadable
        // marks below are counted for live nodes alone.
        dataless += flags.contains(ScanNodeFlags::dataless);
        if (tree.isLive(id) && flags.contains(ScanNodeFlags::accessDenied)) {
            // Two counts in one pass: "all" takes each live node marked accessDenied, "refused"
            // those among them without readError. Three marked nodes, one of which also has
            // readError, give all = 3 and refused = 2.
            ++marks.all;
            marks.refused += !flags.contains(ScanNodeFlags::readError);
        }
        // The threshold is inclusive: a file of exactly largeItemBytes + 7 belongs to the list,
        // and one byte less leaves it out.
        if (id != rootID && tree.type(id) == ScanNodeType::file && tree.rawSize(id) >= ScanTree::largeItemBytes + 7)
            large.push_back(id);
    }
    EXPECT_EQ(tree.unreadableMarks(), marks) << when;
    EXPECT_EQ(tree.datalessCount(), dataless) << when;
    EXPECT_EQ(tree.largeFiles(ScanTree::largeItemBytes + 7), large) << when;
    expectSingleLinkFilesOfEveryRow(tree, when);
}

// A hard link made after its file was read is paired with that file: the
// file is found by its size and date among the files read with one link,
// without a pass over the tree, through appends of thousands of files,
// changes of size and date, removals, links recorded and forgotten, copies,
// a tree made again from its columns and a compacted one. A file that holds
// a record, is counted elsewhere or holds no bytes is not among them.
TEST(ScanTreeHardLinks, FilesOfOneLinkAreFoundBySizeAndDateThroughEveryEdit)
{
    ScanTree tree;
    Listing folders;
    constexpr int folderCount = 240;
    for (int f = 0; f < folderCount; ++f) folders.dir("d" + std::to_string(f));
    folders.into(tree, rootID);
    // 72,000 files over 323 sizes and dates, each shared by many files: as
    // many as a map read back sorts in passes rather than at once.
    for (int f = 0; f < folderCount; ++f) {
        Listing files;
        for (int i = 0; i < 300; ++i) {
            // Runs from 0 to 71,999 over all folders. As 17 and 19 have no common factor, the pair
            // of size and date repeats after 17 * 19 = 323 files, which leaves about 223 files to
            // each pair.
            const int k = f * 300 + i;
            files.file("f" + std::to_string(i), FileSpec{.size = 4096 * (1 + k % 17), .fileID = std::uint64_t(k + 1),
                                                         .modified = 1'000 + std::uint32_t(k % 19)});
        }
        // Each folder also gets one file without bytes, which the lookup by size and date must not
        // return.
        files.file("empty", FileSpec{.size = 0, .fileID = std::uint64_t(50'000 + f)});
        if (f == 0) files.file("solo", FileSpec{.size = 8192, .fileID = 4, .modified = 1'000});
        // One file with 240 links, one in each folder. Once settled, "/d0/linked" carries the
        // bytes, as its path sorts first, and the other links are duplicates of size 0.
        files.file("linked", FileSpec{.size = 4096, .links = 2, .fileID = 60'000, .modified = 1'000});
        files.into(tree, at(tree, "d" + std::to_string(f)));
    }
    tree.recomputeTotals(tree.settleHardLinkOwners());
    expectSingleLinkFilesOfEveryRow(tree, "appended");
    EXPECT_TRUE(tree.singleLinkFiles(0, 1'000).empty()) << "nothing to pair a file of no bytes with";
    // Kept until the end, where the copy still has to give exactly these lists after thousands of
    // edits to the tree it was taken from.
    const auto before = singleLinkFilesOfEveryRow(tree);
    const ScanTree copy = tree;

    // New sizes and dates, removals, a record given and one taken.
    std::mt19937 rng(7);
    for (int n = 0; n < 3000; ++n) {
        const auto found =
            tree.nodeID("d" + std::to_string(rng() % folderCount) + "/f" + std::to_string(rng() % 300), "/");
        if (!found) continue;  // removed already
        const NodeID id = *found;
        // New sizes begin at 4096 * 20 = 81,920, above the largest appended one, 4096 * 17 =
        // 69,632. A resized file therefore moves to a pair that none of the appended files started
        // with, and must be gone from its old one.
        switch (rng() % 3) {
        case 0: tree.applySizeCorrections({{id, 4096 * std::int64_t(20 + rng() % 5)}}); break;
        case 1: tree.setDates(id, 5'000 + std::uint32_t(rng() % 3), 5'000); break;
        default: tree.removeSubtree(id); break;
        }
    }
    // A link of d0/solo made since: it gets the record a scan gives it.
    const NodeID paired = at(tree, "d0/solo");
    // Size and date stay the same; holding a record is enough to take the file out of the answer
    // for files of one link.
    tree.recordHardLinks({{paired, {0, 4, tree.rawSize(paired)}}});
    EXPECT_TRUE(tree.columns().hardLinkIndex.contains({0, 4}));
    // Every link of the shared file but d7's removed: d7/linked, counted
    // elsewhere until now, is a file of one link again and counts itself.
    for (int f = 0; f < folderCount; ++f)
        if (f != 7) tree.removeSubtree(at(tree, "d" + std::to_string(f) + "/linked"));
    const NodeID alone = at(tree, "d7/linked");
    // Removing the other links does not pass the bytes on by itself: d7/linked is still marked as
    // a duplicate and still counts 0.
    ASSERT_TRUE(tree.flags(alone).contains(ScanNodeFlags::hardLinkDuplicate));
    // The three calls belong together. After them the record and the duplicate flag are gone, the
    // key has left the index, and the 4096 bytes are back on the file, which held 0 as a
    // duplicate.
    tree.forgetHardLinks({alone});
    tree.forgetHardLinkKeys({{0, 60'000}});
    tree.applySizeCorrections({{alone, 4096}});
    EXPECT_FALSE(tree.hardLink(alone).has_value());
    EXPECT_FALSE(tree.flags(alone).contains(ScanNodeFlags::hardLinkDuplicate));
    EXPECT_FALSE(tree.columns().hardLinkIndex.contains({0, 60'000}));
    tree.recomputeTotals(tree.settleHardLinkOwners());
    expectSingleLinkFilesOfEveryRow(tree, "edited");
    // 4096 bytes at 1,000 is also the pair of the files whose k is a multiple of 323, so the file
    // is searched for in the list rather than expected to be alone in it.
    const auto found = tree.singleLinkFiles(tree.rawSize(alone), tree.modified(alone));
    EXPECT_NE(std::find(found.begin(), found.end(), alone), found.end()) << "a file that lost its record";

    EXPECT_EQ(singleLinkFilesOfEveryRow(copy), before);
    expectSingleLinkFilesOfEveryRow(copy, "the copy taken before");
    expectSingleLinkFilesOfEveryRow(ScanTree(tree.exportColumns()), "rebuilt");
    expectSingleLinkFilesOfEveryRow(tree.compacted(), "compacted");
}

TEST(ScanTreeKept, CountsAndChangesFollowEveryEdit)
{
    constexpr std::int64_t big = ScanTree::largeItemBytes;
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(seed);
        const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % std::max<std::size_t>(n, 1)); };
        RandomEdits edits(seed);
        ScanTree tree;
        (void)edits.run(tree, 60);
        tree.recomputeTotals();
        for (int round = 0; round < 40 && !::testing::Test::HasFailure(); ++round) {
            const std::string when = "seed " + std::to_string(seed) + " round " + std::to_string(round);
            // The state at the start of the round, which TreeChanges later compares with the
            // edited tree.
            const ScanTree before = tree;
            std::vector<NodeID> changed = edits.run(tree, static_cast<int>(pick(3)));
            std::vector<NodeID> live;
            tree.walkPreorder(rootID, [&](NodeID id) {
                live.push_back(id);
                return true;
            });
            // The list of live nodes is made once per round, so a later draw can hit a node that
            // an earlier one has just removed. The edits must cope with a tombstone.
            for (int k = 0; k < 4; ++k) {
                const NodeID id = live[pick(live.size())];
                switch (pick(6)) {
                case 0: tree.insertFlags(id, ScanNodeFlags::accessDenied); break;
                case 1: tree.insertFlags(id, ScanNodeFlags::accessDenied | ScanNodeFlags::readError); break;
                case 2: tree.setFlags(id, static_cast<std::uint8_t>(pick(2) * ScanNodeFlags::dataless)); break;
                // Sizes on both sides of the threshold in expectCountsOfEveryRow(): big + 7 up to
                // big + 15 count as large and 512 does not, so a file can enter the list and leave
                // it again.
                case 3: tree.applySizeCorrections({{id, pick(2) == 0 ? big + 7 + static_cast<std::int64_t>(pick(9)) : 512}}); break;
                case 4: tree.setDates(id, 2'000 + static_cast<std::uint32_t>(pick(99)), 3'000); break;
                default: tree.removeSubtree(id); break;
                }
                // The root and a node that has just been removed have no parent, so the root is
                // entered in its place.
                changed.push_back(tree.parent(id) == noneID ? rootID : tree.parent(id));
                changed.push_back(id);
            }
            // Settling moves bytes between links and returns the folders whose sums have to
            // follow, so it runs before totals are made again for them and for the edited folders.
            tree.recomputeTotals(tree.settleHardLinkOwners());
            tree.recomputeTotals(changed);
            expectCountsOfEveryRow(tree, when);

            const TreeChanges changes = TreeChanges::between(before, tree);
            ASSERT_TRUE(changes.comparable) << when;
            // The expected answer, found by comparing each old row before and after. The lists
            // must be equal, so TreeChanges may neither miss a changed row nor name one that ended
            // up with the values it had, such as a row given a flag it already carried.
            std::vector<NodeID> differing;
            for (NodeID id = 0; id < before.nodeCount(); ++id)
                if (!(rowOf(before, id) == rowOf(tree, id))) differing.push_back(id);
            EXPECT_EQ(changes.rewritten, differing) << when;
            // New rows form a half-open range: with 100 rows before and 104 now, firstNew is 100,
            // endNew is 104 and the new identifiers are 100 to 103.
            EXPECT_EQ(changes.firstNew, before.nodeCount()) << when;
            EXPECT_EQ(changes.endNew, tree.nodeCount()) << when;
        }
        expectCountsOfEveryRow(ScanTree(tree.exportColumns()), "rebuilt");
        expectCountsOfEveryRow(tree.compacted(), "compacted");
        // Dropping tombstones gives nodes new identifiers, so row i of one tree need not be the
        // node in row i of the other. The comparison has to say so instead of reporting
        // differences.
        if (tree.tombstoneCount() > 0) EXPECT_FALSE(TreeChanges::between(tree, tree.compacted()).comparable);
    }
}

}  // namespace
}  // namespace brackwyn
