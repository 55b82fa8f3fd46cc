#pragma once

// What the two SQLite files of the data folder (the metadata database and
// the chat database) need before and after SQLite opens them, beyond what
// SQLite checks itself:
// - SQLite is given the database's path below the real path of its folder,
//   reached as the data folder is (links on the way followed only where the
//   person or root made them): with SQLITE_OPEN_NOFOLLOW it then refuses a
//   link only in the database's own place, not the person's linked
//   ~/.local/share above it;
// - the side files SQLite opens by name beside the database ("-journal",
//   "-wal", "-shm") must be regular files: a FIFO there would hold the open
//   (and every later write) for ever, a link could point anywhere. Anything
//   else is set aside under a dated name, with a log line, before the open;
// - a database that opens but does not hold the tables and columns this
//   build reads and writes (another program's file, a hand-made one, a
//   forged version number) is recognised, so that its owner can set it aside
//   and start a new one instead of failing every later write; so is a file
//   that is no database at all or a damaged one;
// - setting an unusable database aside keeps it under a dated name, with a
//   log line saying why.

#include "persistence/DataDirectory.h"

#include <QLoggingCategory>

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

// Where a database is opened: its folder, reached and checked, and the
// path SQLite is given, with no link on it above the database's own name.
struct Place {
    DataDirectory::ReachedFolder folder;
    std::string name;  // the database's file name in the folder
    std::string path;  // the folder's real path and the name
};

// Reaches the folder of `databasePath` (DataDirectory::reachFolder; with
// `createFolder`, making it as the data folder is made).
std::expected<Place, DataDirectory::FolderError> place(const std::string& databasePath, bool createFolder);

// After SQLite has opened `place.path`: nothing when the folder at the
// folder's path is still the one reached, else the words for it (the file
// SQLite opened may then lie anywhere, and the connection must not be used).
std::optional<std::string> movedSince(const Place& place);

// Whether SQLite's result `code` (primary or extended) says that the file
// itself is unusable: no database at all, or a damaged one. A busy or
// locked file, a full disk, a read-only file or an input/output error say
// nothing of the file's content and never count.
bool isDamaged(int code);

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

// setAside for a database that could not be used, logged in `category`:
// "The <what> could not be used (<why>); it was set aside as <path>", or
// why it could not be set aside (nothing is logged when nothing was there).
std::expected<std::string, int> setAsideUnusable(const std::string& databasePath, std::string_view what,
                                                 std::string_view why, std::chrono::system_clock::time_point now,
                                                 const QLoggingCategory& category);

}  // namespace brackwyn::DatabaseFiles
