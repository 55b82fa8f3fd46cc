// The reader of a dropped "text/uri-list": what a file manager writes, and
// what another program might put on a drag instead.

#include "platform/UriList.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brackwyn::platform {
namespace {

TEST(UriList, OneUriToOneLocalPathOrNothing)
{
    struct Row {
        const char* uri;
        std::optional<std::string> path;
    };
    const Row rows[] = {
        {"file:///home/ann/a%20b.txt", "/home/ann/a b.txt"},
        {"FILE:///tmp/x", "/tmp/x"},
        {"file://localhost/tmp/x", "/tmp/x"},
        {"file://LocalHost/tmp/x", "/tmp/x"},
        {"file://box.example/tmp/x", "/tmp/x"},  // this machine's own name, any case
        {"file://BOX.example/tmp/x", "/tmp/x"},
        {"file:/tmp/x", "/tmp/x"},               // no authority
        {"file:///tmp/folder/", "/tmp/folder"},  // a folder's trailing "/"
        {"file:///", "/"},
        // Bytes that are not UTF-8 arrive as they are.
        {"file:///tmp/caf%E9%FF", std::string("/tmp/caf\xE9\xFF")},
        // Escaped "?" and "#" are bytes of the name; plain ones end the path.
        {"file:///tmp/a%3Fb%23c", "/tmp/a?b#c"},
        {"file:///tmp/a?query", "/tmp/a"},
        // Nothing: other machines, other schemes, relative, NUL, dot components.
        {"file://other.example/tmp/x", std::nullopt},
        {"file://box.example.evil/tmp/x", std::nullopt},
        {"http://example.com/a", std::nullopt},
        {"trash:///a", std::nullopt},
        {"smb://server/share/a", std::nullopt},
        {"file:relative/x", std::nullopt},
        {"file://", std::nullopt},
        {"file:///tmp/a%00b", std::nullopt},
        {"file:///tmp/../etc", std::nullopt},
        {"file:///tmp/%2E%2E/etc", std::nullopt},
        {"file:///tmp/./a", std::nullopt},
        {"/tmp/plain-path", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(UriList::localPath(row.uri, "box.example"), row.path) << row.uri;
    // Without a host name of its own, only the empty and "localhost" hosts.
    EXPECT_EQ(UriList::localPath("file://box.example/tmp/x", ""), std::nullopt);
}

TEST(UriList, LinesCommentsAndLineEndings)
{
    const std::string list = "# dragged from Files\r\n"
                             "file:///tmp/one\r\n"
                             "\r\n"
                             "http://example.com/skipped\r\n"
                             "  file:///tmp/two  \n"
                             "file:///tmp/three";
    EXPECT_EQ(UriList::localPaths(list, ""), (std::vector<std::string>{"/tmp/one", "/tmp/two", "/tmp/three"}));
    EXPECT_TRUE(UriList::localPaths("", "").empty());
    EXPECT_TRUE(UriList::localPaths("#file:///tmp/commented\n", "").empty());
}

}  // namespace
}  // namespace brackwyn::platform
