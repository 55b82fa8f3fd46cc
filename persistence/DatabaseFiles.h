#pragma once

// What the two SQLite files of the data folder (the metadata database and
// the chat database) need before and after SQLite opens them, beyond what
// SQLite checks itself:
// - the side files SQLite opens by name beside the database ("-journal",
//   "-wal", "-shm") must be regular files: a FIFO there would hold the open
//   (and every later write) for ever, a link could point anywhere. Anything
//   else is set aside under a dated name, with a log line, before the open;
// - a database that opens but does not hold the tables and columns this
//   build reads and writes (another program's file, a hand-made one, a
//   forged version number) is recognised, so that its owner can set it aside
//   and start a new one instead of failing every later write.

#include <sqlite3.h>

#include <chrono>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::DatabaseFiles {

inline constexpr std::string_view sideSuffixes[] = {"-journal", "-wal", "-shm"};

// Sets aside every side file of `databasePath` that exists and is not a
// regular file. An error sentence when one cannot be set aside (the open
// must not go on then).
std::expected<void, std::string> clearSideFiles(const std::string& databasePath,
                                                std::chrono::system_clock::time_point now);

// Whether something other than a regular file (or nothing) is at the path,
// without following a link there: a sentence saying what, else nothing.
std::optional<std::string> notARegularFile(const std::string& path);

// One table as this build uses it: its name and its columns in order.
struct TableShape {
    std::string_view name;
    std::vector<std::string_view> columns;
};

// The first way the open database differs from `tables` (a table missing, a
// column missing, renamed or out of order), as a sentence; nothing when it
// matches. Further tables of the file are not judged.
std::optional<std::string> schemaMismatch(sqlite3* db, std::span<const TableShape> tables);

// Moves the database and its side files aside under dated names, keeping
// them for a look by hand. The new path of the database, or an errno.
std::expected<std::string, int> setAside(const std::string& databasePath, std::chrono::system_clock::time_point now);

}  // namespace brackwyn::DatabaseFiles
