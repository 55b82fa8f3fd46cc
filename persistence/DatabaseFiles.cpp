/*
 * Guards the opening of a SQLite database, from the path SQLite is given to the moving away of a
 * file that can't be used. Before the open, the folder is resolved to its real path and odd
 * entries in the places of the side files are moved away. After it, the held folder descriptor is
 * compared with the path again, and result codes and table columns tell whether the file is
 * usable. The functions share no state: what the later check needs travels in the Place, whose
 * descriptor must stay open until then.
 */
#include "persistence/DatabaseFiles.h"

#include "config/Log.h"
#include "platform/PathText.h"
#include "platform/SetAside.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace brackwyn::DatabaseFiles {

std::expected<Place, DataDirectory::FolderError> place(const std::string& databasePath, bool createFolder)
{
    std::string folder = platform::PathText::deletingLastPathComponent(databasePath);
    // A bare file name leaves no folder part, so "metadata.db" is looked up in the current folder.
    if (folder.empty()) folder = ".";
    auto reached = DataDirectory::reachFolder(folder, createFolder);
    if (!reached) return std::unexpected(reached.error());
    std::string name = platform::PathText::lastPathComponent(databasePath);
    // Built on the resolved folder, not the one passed in: when /home/a/data is an accepted link
    // to /disk/data, "/home/a/data/x.db" becomes "/disk/data/x.db". It must come before the
    // return, which moves `reached` away.
    std::string path = platform::PathText::appendingPathComponent(reached->path, name);
    return Place{std::move(*reached), std::move(name), std::move(path)};
}

std::optional<std::string> movedSince(const Place& place)
{
    // The descriptor stays with the folder first reached even if that is renamed, so a different
    // folder now at the path shows up here.
    if (platform::SecureFs::isFolderAt(place.folder.fd.get(), place.folder.path)) return std::nullopt;
    return place.folder.path + " was moved or replaced while " + place.name + " was opened";
}

bool isDamaged(int code)
{
    // Extended codes keep the primary one in their low byte: SQLITE_CORRUPT_VTAB is 267, and 267 &
    // 0xff gives 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

std::optional<std::string> notARegularFile(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;  // nothing there (or nothing to tell)
    if (S_ISREG(st.st_mode)) return std::nullopt;
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    return "a device";
}

std::expected<void, std::string> clearSideFiles(const std::string& databasePath,
                                                std::chrono::system_clock::time_point now)
{
    // A missing side file and a regular one both give nothing and are left alone. The first failed
    // move ends the loop; entries moved before it stay moved.
    for (const std::string_view suffix : sideSuffixes) {
        const std::string side = databasePath + std::string(suffix);
        const auto what = notARegularFile(side);
        if (!what) continue;
        auto moved = platform::SetAside::move(side, now);
        if (!moved) {
            qCWarning(Log::persistence(), "%s is %s and could not be set aside: %s", side.c_str(), what->c_str(),
                      std::strerror(moved.error()));
            return std::unexpected(side + " is " + *what + " and could not be set aside");
        }
        qCWarning(Log::persistence(), "%s was %s, not a journal; it was set aside as %s", side.c_str(),
                  what->c_str(), moved->c_str());
    }
    return {};
}

std::optional<std::string> schemaMismatch(sqlite3* db, std::span<const TableShape> tables)
{
    for (const TableShape& table : tables) {
        // The table name is ours, never outside input; it is bound anyway.
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?1) ORDER BY cid;", -1, &stmt, nullptr) !=
            SQLITE_OK) {
            sqlite3_finalize(stmt);
            return std::string("its tables cannot be read: ") + sqlite3_errmsg(db);
        }
        sqlite3_bind_text(stmt, 1, table.name.data(), static_cast<int>(table.name.size()), SQLITE_TRANSIENT);
        std::vector<std::string> found;
        int rc = 0;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            // Copied at once, since SQLite's text pointer is only good until the next step or
            // finalize.
            found.emplace_back(text ? text : "");
        }
        sqlite3_finalize(stmt);
        // The loop also ends on an error such as a busy or damaged file; without this check a
        // half-read list would pass for a missing table or column.
        if (rc != SQLITE_DONE) return std::string("its tables cannot be read: ") + sqlite3_errmsg(db);
        const std::string name(table.name);
        if (found.empty()) return "it has no table " + name;
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            // Compared by position. With id, name expected, a table of id alone lacks "name", and
            // id, size, name has "size" where "name" belongs; id, name, size matches, as extra
            // columns at the end are not looked at.
            if (i >= found.size()) return "table " + name + " has no column " + std::string(table.columns[i]);
            if (found[i] != table.columns[i])
                return "table " + name + " has column " + found[i] + " where " + std::string(table.columns[i]) +
                       " belongs";
        }
    }
    return std::nullopt;
}

std::expected<std::string, int> setAside(const std::string& databasePath, std::chrono::system_clock::time_point now)
{
    auto moved = platform::SetAside::move(databasePath, now);
    // The database goes first: if it can't be moved, its side files stay beside it untouched.
    if (!moved) return std::unexpected(moved.error());
    // The side files go with it, named after it so that SQLite still finds
    // them beside the set-aside file: a journal left behind would be played
    // into the new database.
    for (const std::string_view suffix : sideSuffixes) {
        const std::string side = databasePath + std::string(suffix);
        struct stat st {};
        if (::lstat(side.c_str(), &st) != 0) continue;
        const std::string to = *moved + std::string(suffix);
        // Never overwrites an entry already at the new name. When this rename fails, the side file
        // gets a set-aside name of its own, so that it still leaves the place where the new
        // database would find it.
        if (::renameat2(AT_FDCWD, side.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
            (void)platform::SetAside::move(side, now);
    }
    return moved;
}

std::expected<std::string, int> setAsideUnusable(const std::string& databasePath, std::string_view what,
                                                 std::string_view why, std::chrono::system_clock::time_point now,
                                                 const QLoggingCategory& category)
{
    // The log's %s needs terminated text, which a string_view doesn't promise.
    const std::string subject(what);
    const std::string reason(why);
    auto moved = setAside(databasePath, now);
    if (moved) {
        qCWarning(category, "The %s could not be used (%s); it was set aside as %s", subject.c_str(),
                  reason.c_str(), moved->c_str());
    } else if (moved.error() != ENOENT) {
        // ENOENT skips the log line only; the caller still receives it as the error.
        qCWarning(category, "The %s could not be used (%s) nor set aside: %s", subject.c_str(), reason.c_str(),
                  std::strerror(moved.error()));
    }
    return moved;
}

}  // namespace brackwyn::DatabaseFiles
