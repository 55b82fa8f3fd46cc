#pragma once

// Names this system gives to places that several parts of the application
// show: the whole computer as a scan target, and the root file system ("/")
// as a volume.

#include <string_view>

namespace brackwyn::platform::PlatformWords {

inline constexpr std::string_view thisComputer = "This Computer";
inline constexpr std::string_view rootVolumeName = "File System";

}  // namespace brackwyn::platform::PlatformWords
