#include "platform/ItemPlaces.h"

#include "platform/ProtectedPlaces.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brackwyn::platform {
namespace {

std::vector<std::string> foldersOf(const std::vector<ItemPlaces::Row>& rows)
{
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.folder);
    return out;
}

TEST(ItemPlaces, ThisSystemsRowsComeFromTheUserFoldersAndTheBaseFolders)
{
    const auto p = ItemPlaces::places(ItemPlaces::Layout::linuxDesktop, "/home/ann",
                                      "XDG_VIDEOS_DIR=\"$HOME/Filme\"\nXDG_MUSIC_DIR=\"$HOME\"\n", "/data/ann");
    // Named folders: the user's own names, a switched-off folder left out.
    EXPECT_EQ(foldersOf(p.homeRows),
              (std::vector<std::string>{"/home/ann/Downloads", "/home/ann/Desktop", "/home/ann/Documents",
                                        "/home/ann/Pictures", "/home/ann/Filme", "/home/ann/Public"}));
    EXPECT_EQ(p.homeRows[4].description, "Movies");
    EXPECT_EQ(p.homeRows[5].description, "Shared files");
    // Application data: the Trash first, so that it names no owner.
    EXPECT_EQ(foldersOf(p.appDataRows),
              (std::vector<std::string>{"/data/ann/Trash", "/home/ann/.cache", "/home/ann/.local/share",
                                        "/home/ann/.local/state", "/home/ann/.var/app", "/home/ann/.config"}));
    EXPECT_EQ(p.appDataRows[0].owner, ItemPlaces::OwnerRule::none);
    EXPECT_EQ(p.appDataRows[4].owner, ItemPlaces::OwnerRule::identifier);
    EXPECT_EQ(p.appDataRows[5].owner, ItemPlaces::OwnerRule::identifier);
    EXPECT_FALSE(p.appDataFolder);
    // The system: every folder the highlight walks skip, and /tmp.
    for (const std::string& name : ProtectedPlaces::systemRootNames())
        EXPECT_NE(std::find(p.systemFolders.begin(), p.systemFolders.end(), "/" + name), p.systemFolders.end());
    EXPECT_NE(std::find(p.systemFolders.begin(), p.systemFolders.end(), "/tmp"), p.systemFolders.end());
    EXPECT_EQ(std::find(p.systemFolders.begin(), p.systemFolders.end(), "/home"), p.systemFolders.end());
    EXPECT_EQ(p.protectedText, "Protected by the system");
    EXPECT_TRUE(p.systemSoftware.empty());
}

TEST(ItemPlaces, TheRowsAsFirstWritten)
{
    const auto p = ItemPlaces::places(ItemPlaces::Layout::classicDesktop, "/Users/ann", "ignored", "ignored");
    EXPECT_EQ(p.appDataRows.size(), 14u);
    EXPECT_EQ(p.appDataFolder, "/Users/ann/Library");
    EXPECT_EQ(p.systemFolders.size(), 8u);
    EXPECT_EQ(p.homeRows.size(), 7u);
    EXPECT_EQ(p.entrySuffixes, (std::vector<std::string>{".plist", ".savedState", ".binarycookies"}));
    const auto groups = std::find_if(p.appDataRows.begin(), p.appDataRows.end(),
                                     [](const auto& r) { return r.folder.ends_with("Group Containers"); });
    ASSERT_NE(groups, p.appDataRows.end());
    EXPECT_TRUE(groups->teamPrefixed);
}

}  // namespace
}  // namespace brackwyn::platform
