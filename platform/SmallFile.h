#pragma once

// Whole-file reads of the small text files the system keeps about itself
// (desktop entries, mimeapps.list, dpkg's file lists, /proc entries). Only
// regular files are read (a FIFO or a device planted where a file is
// expected is never opened for reading), and never more than a bound, so a
// huge or endless file cannot exhaust memory.

#include <cstddef>
#include <optional>
#include <string>

namespace brackwyn::platform::SmallFile {

inline constexpr std::size_t defaultLimit = 4 * 1024 * 1024;

// The file's bytes, or nothing when it cannot be opened, is not a regular
// file (a final link is followed) or is larger than `limit`.
std::optional<std::string> read(const std::string& path, std::size_t limit = defaultLimit);

// The same for the entry `name` of the open folder `dirFd`, a link in its
// place not followed.
std::optional<std::string> readAt(int dirFd, const std::string& name, std::size_t limit = defaultLimit);

// The same for a file of the /proc file system, whose files report no size.
std::optional<std::string> readProc(const std::string& path, std::size_t limit = defaultLimit);

}  // namespace brackwyn::platform::SmallFile
