#pragma once

// A second, independent connection to a database file, for tests that look
// at (or tamper with) what a store wrote. Header only: the test executables
// that use it link SQLite through the library they test.

#include <sqlite3.h>

#include <cstdint>
#include <set>
#include <string>

namespace brackwyn::testing {

struct SqlitePeek {
    sqlite3* db = nullptr;

    // `create`: make the file when it does not exist yet.
    explicit SqlitePeek(const std::string& path, bool create = false)
    {
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0), nullptr);
        // The store under test may be writing from its own thread: wait for
        // its lock instead of failing with SQLITE_BUSY.
        sqlite3_busy_timeout(db, 10'000);
    }
    ~SqlitePeek() { sqlite3_close(db); }
    SqlitePeek(const SqlitePeek&) = delete;
    SqlitePeek& operator=(const SqlitePeek&) = delete;

    // The first column of the first row; -1 without a row.
    std::int64_t integer(const std::string& sql) const
    {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        std::int64_t v = -1;
        if (s && sqlite3_step(s) == SQLITE_ROW) v = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return v;
    }
    // The first column of the first row as its bytes; empty without a row.
    std::string text(const std::string& sql) const
    {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        std::string v;
        if (s && sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
            v.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                     static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
        sqlite3_finalize(s);
        return v;
    }
    // The names of the schema's tables or indexes ("table", "index").
    std::set<std::string> names(const std::string& type) const
    {
        std::set<std::string> out;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%';", -1,
                           &s, nullptr);
        sqlite3_bind_text(s, 1, type.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(s) == SQLITE_ROW) out.insert(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        return out;
    }
    bool exec(const std::string& sql) const { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
};

}  // namespace brackwyn::testing
