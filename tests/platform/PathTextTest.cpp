/*
 * Checks how paths are taken apart, tidied, joined and compared. Most cases are table rows of an
 * input and its expected results, and the home folder is passed in, so the answers do not depend
 * on who runs the tests.
 */
#include "platform/PathText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brackwyn::platform;

namespace {

struct Row {
    std::string input;
    std::string last;
    std::string extension;
    std::string parent;
    std::string withoutExtension;
};

}  // namespace

TEST(PathText, ComponentTable)
{
    // Trailing slashes go before the last component is taken, so "/a/App.APP/" has the extension
    // "APP". Only the last dot counts, and neither a leading nor a final dot starts an extension:
    // ".bashrc" and "file." have none. Bytes that are not UTF-8 pass through unchanged.
    const std::vector<Row> rows = {
        {"/tmp/scratch.tiff", "scratch.tiff", "tiff", "/tmp", "/tmp/scratch"},
        {"/tmp/scratch", "scratch", "", "/tmp", "/tmp/scratch"},
        {"/tmp/", "tmp", "", "/", "/tmp"},
        {"/tmp", "tmp", "", "/", "/tmp"},
        {"scratch///", "scratch", "", "", "scratch"},
        {"/", "/", "", "/", "/"},
        {"", "", "", "", ""},
        {"scratch.tiff", "scratch.tiff", "tiff", "", "scratch"},
        {"/a/.bashrc", ".bashrc", "", "/a", "/a/.bashrc"},
        {"/a/.config.json", ".config.json", "json", "/a", "/a/.config"},
        {"/a/file.", "file.", "", "/a", "/a/file."},
        {"/a/archive.tar.gz", "archive.tar.gz", "gz", "/a", "/a/archive.tar"},
        {"/a/scratch..tiff", "scratch..tiff", "tiff", "/a", "/a/scratch."},
        {"/a.b/c", "c", "", "/a.b", "/a.b/c"},
        {"/a/App.APP/", "App.APP", "APP", "/a", "/a/App"},
        {"//a//b", "b", "", "//a", "//a//b"},
        {"/a/na\xffme.t\xfe", "na\xffme.t\xfe", "t\xfe", "/a", "/a/na\xffme"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.input);
        EXPECT_EQ(PathText::lastPathComponent(r.input), r.last);
        EXPECT_EQ(PathText::pathExtension(r.input), r.extension);
        EXPECT_EQ(PathText::deletingLastPathComponent(r.input), r.parent);
        EXPECT_EQ(PathText::deletingPathExtension(r.input), r.withoutExtension);
    }
}

TEST(PathText, Standardizing)
{
    // ".." cannot climb above "/", but a relative path keeps a leading one because its start is
    // unknown. "~" is replaced only alone or before a slash, so "~bob/x" stays.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"/a//b/./c/", "/a/b/c"},
        {"/a/b/../c", "/a/c"},
        {"/../..", "/"},
        {"/", "/"},
        {"//", "/"},
        {"a/./b/..", "a"},
        {"../x", "../x"},
        {"~", "/home/ann"},
        {"~/Downloads/", "/home/ann/Downloads"},
        {"~bob/x", "~bob/x"},
        {"", ""},
        {"/x/A", "/x/A"},
    };
    for (const auto& [input, expected] : rows) {
        SCOPED_TRACE(input);
        EXPECT_EQ(PathText::standardizingPath(input, "/home/ann"), expected);
    }
}

TEST(PathText, AppendingAndContainment)
{
    EXPECT_EQ(PathText::appendingPathComponent("/a", "b"), "/a/b");
    // One slash is left at the joint, however many the two sides bring.
    EXPECT_EQ(PathText::appendingPathComponent("/a/", "/b"), "/a/b");
    EXPECT_EQ(PathText::appendingPathComponent("/", "b"), "/b");
    // An empty base gives the relative "b", as "/b" would name a different place.
    EXPECT_EQ(PathText::appendingPathComponent("", "b"), "b");

    EXPECT_TRUE(PathText::isSameOrInside("/a/b", "/a/b"));
    EXPECT_TRUE(PathText::isSameOrInside("/a/b/c", "/a/b/"));
    EXPECT_TRUE(PathText::isSameOrInside("/a", "/"));
    // A plain prefix comparison would accept this. The match has to end at a slash or at the end
    // of the path.
    EXPECT_FALSE(PathText::isSameOrInside("/a/bc", "/a/b"));
    EXPECT_FALSE(PathText::isSameOrInside("/a", "/a/b"));
    // The empty text names no folder: nothing is inside it.
    EXPECT_FALSE(PathText::isSameOrInside("/a", ""));
    EXPECT_FALSE(PathText::isSameOrInside("/", ""));
    EXPECT_FALSE(PathText::isSameOrInside("", ""));
}
