#include "platform/PlatformWords.h"

#include <gtest/gtest.h>

using namespace brackwyn::platform;

TEST(PlatformWords, ReplacesWholePhrasesOnly)
{
    EXPECT_EQ(PlatformWords::localize("This Mac"), "This Computer");
    EXPECT_EQ(PlatformWords::localize("Macintosh HD"), "File System");
    EXPECT_EQ(PlatformWords::localize("Reveal in Finder"), "Show in Files");
    EXPECT_EQ(PlatformWords::localize("Open System Settings to allow it."), "Open Settings to allow it.");
    EXPECT_EQ(PlatformWords::localize("Quit it in Activity Monitor, then try again."),
              "Quit it in System Monitor, then try again.");
    EXPECT_EQ(PlatformWords::localize("APFS Local Snapshots"), "Local Snapshots");
    EXPECT_EQ(PlatformWords::localize("FSEvents queue dropped events"), "inotify queue dropped events");
    EXPECT_EQ(PlatformWords::localize("Failed to create FSEventStream for live monitoring"),
              "Failed to create inotify instance for live monitoring");
    // A program for the system, and the system itself.
    EXPECT_EQ(PlatformWords::localize("Brackwyn for Mac"), "Brackwyn for Linux");
    EXPECT_EQ(PlatformWords::localize("Find what's using space on your Mac with Brackwyn."),
              "Find what's using space on your computer with Brackwyn.");
    EXPECT_EQ(PlatformWords::localize("tools for Macs"), "tools for computers");
    // Words that merely contain a table word stay as written.
    EXPECT_EQ(PlatformWords::localize("Macro Machine"), "Macro Machine");
    EXPECT_EQ(PlatformWords::localize("SIPs and tips"), "SIPs and tips");
    // Longer phrases holding "SIP" are replaced whole.
    EXPECT_EQ(PlatformWords::localize("SIP Protected"), "System Protected");
    EXPECT_EQ(PlatformWords::localize("System Integrity Protection (SIP)"), "System protection");
    EXPECT_EQ(PlatformWords::localize("System Integrity Protection"), "System protection");
    EXPECT_EQ(PlatformWords::localize("This space is managed by macOS"), "This space is managed by Linux");
    EXPECT_EQ(PlatformWords::localize(""), "");
    // A replacement that begins a sentence takes a capital.
    EXPECT_EQ(PlatformWords::localize("Apple Intelligence is off. Mac users know. Ask Apple Intelligence."),
              "The on-device model is off. Computer users know. Ask the on-device model.");
    // The model is a server the person runs: it is started, not switched on.
    EXPECT_EQ(PlatformWords::localize("Turn on Apple Intelligence in System Settings to get answers. Facts below."),
              "The on-device model is not running. Start it to get answers. Facts below.");
}
