#pragma once

// Which applications open a content type, and which one by default, by the
// freedesktop MIME Applications rules: the mimeapps.list files (the
// person's, the administrator's, the distribution's, the desktop-specific
// ones first in each place) with their [Default Applications], [Added
// Associations] and [Removed Associations], over the MimeType= keys of the
// installed desktop entries. Parent types (text/x-csrc -> text/plain) are
// passed in by the caller, most specific first.

#include "platform/ApplicationCatalog.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brackwyn::platform::MimeApps {

// One mimeapps.list: desktop ids per type, in the file's order.
struct List {
    using Table = std::unordered_map<std::string, std::vector<std::string>>;
    Table defaults;
    Table added;
    Table removed;
    friend bool operator==(const List&, const List&) = default;
};

// A desktop-specific file only sets defaults; its other groups are
// ignored. A malformed file gives an empty list.
List parseList(std::string_view text, bool desktopSpecific);

// Where the lists are; tests build their own.
struct Places {
    std::string configHome;
    std::vector<std::string> configDirs;
    std::string dataHome;
    std::vector<std::string> dataDirs;
    // The current desktop's names, lower case ($XDG_CURRENT_DESKTOP).
    std::vector<std::string> desktops;

    static Places running();
    // Every file to read, most important first, each with whether it is
    // desktop-specific.
    std::vector<std::pair<std::string, bool>> files() const;
};

std::vector<List> load(const Places& places);

class Resolver {
public:
    Resolver(std::vector<List> lists, std::shared_ptr<const ApplicationCatalog> catalog);
    // The running person's lists over a catalog.
    static Resolver running(std::shared_ptr<const ApplicationCatalog> catalog);

    // The installed applications for the types, most preferred first, each
    // once: per type, each list's defaults and additions (unless an earlier
    // list removed them), then the entries that name the type, except the
    // removed ones; the types one after the other.
    std::vector<std::string> applications(const std::vector<std::string>& types) const;
    // The first installed default of the first type that has one (a list's
    // removal applies to the lists after it); else the most preferred
    // application; nothing when no application opens the types.
    std::optional<std::string> defaultApplication(const std::vector<std::string>& types) const;

    const ApplicationCatalog& catalog() const { return *catalog_; }

private:
    std::vector<List> lists_;
    std::shared_ptr<const ApplicationCatalog> catalog_;
};

}  // namespace brackwyn::platform::MimeApps
