#pragma once

// Texts of the application that name the operating system or its tools use
// this system's own words. One table serves every screen and message.

#include <string>
#include <string_view>

namespace brackwyn::platform::PlatformWords {

// Words and phrases of the table, for places that need one of them directly.
inline constexpr std::string_view operatingSystem = "Linux";
inline constexpr std::string_view thisComputer = "This Computer";
inline constexpr std::string_view computer = "computer";
inline constexpr std::string_view rootVolumeName = "File System";
inline constexpr std::string_view fileManager = "Files";
inline constexpr std::string_view revealInFileManager = "Show in Files";
inline constexpr std::string_view systemSettings = "Settings";
inline constexpr std::string_view systemMonitor = "System Monitor";
inline constexpr std::string_view appStore = "Flatpak";
inline constexpr std::string_view systemProtection = "system protection";
inline constexpr std::string_view onDeviceModel = "the on-device model";
inline constexpr std::string_view localSnapshots = "Local Snapshots";
// The kernel facility that reports file changes, and one instance of it.
inline constexpr std::string_view changeNotifications = "inotify";
inline constexpr std::string_view changeNotifier = "inotify instance";

// Replaces every phrase of the table that stands in `text` as a whole word
// (longest phrase first), keeping everything else as written.
std::string localize(std::string_view text);

}  // namespace brackwyn::platform::PlatformWords
