#pragma once

// The desktop's record of recently used files ($XDG_DATA_HOME/
// recently-used.xbel, the XBEL bookmark file that GTK and KDE programs
// write): which file was used, when, and by which applications. It is the
// only record on this system of when an application last opened anything,
// and of when a file was last opened.
//
// The file is written by other programs: the reader takes any bytes, keeps
// what it read before a fault, and never fails.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::platform::RecentlyUsed {

using Date = std::chrono::system_clock::time_point;

struct Application {
    std::string name;  // as the program names itself ("gedit", "org.gnome.TextEditor")
    std::string exec;  // its command as it records it ("'gedit %u'")
    std::optional<Date> modified;  // when it last used the file
    int count = 0;
    friend bool operator==(const Application&, const Application&) = default;
};

struct Bookmark {
    std::string href;  // a URI, usually "file://"
    std::optional<Date> added;
    std::optional<Date> modified;
    std::optional<Date> visited;
    std::vector<Application> applications;
    friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

std::vector<Bookmark> parse(std::string_view xml);

// An ISO 8601 date of the file ("2024-05-01T09:30:12.345678Z", an offset
// instead of "Z" allowed); nothing for anything else.
std::optional<Date> parseDate(std::string_view text);

// $XDG_DATA_HOME/recently-used.xbel.
std::string runningPath();
// The running person's bookmarks (empty when the file is missing).
std::vector<Bookmark> loadRunning();

}  // namespace brackwyn::platform::RecentlyUsed
