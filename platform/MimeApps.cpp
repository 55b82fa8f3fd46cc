/*
 * Reads the association lists in order of precedence and answers which installed applications open
 * a set of types. Places names the candidate files, load() parses those that can be read, and
 * Resolver keeps the resulting lists in that same order beside the catalog. Precedence is carried
 * by position alone: an earlier list is consulted first, and its removals affect the later ones.
 * Both queries walk types on the outside and lists on the inside, and they pass over ids the
 * catalog does not know.
 */
#include "platform/MimeApps.h"

#include "platform/DesktopEntry.h"
#include "platform/PathText.h"
#include "platform/SmallFile.h"
#include "platform/System.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

namespace brackwyn::platform::MimeApps {

namespace {

void readGroup(const DesktopEntry::KeyFile& file, std::string_view name, List::Table& table)
{
    const DesktopEntry::KeyFile::Group* group = file.group(name);
    if (!group) return;
    // Assignment, not appending: the table holds one decoded id list per type.
    for (const auto& [type, ids] : group->entries) table[type] = DesktopEntry::decodeList(ids);
}

const std::vector<std::string>* idsFor(const List::Table& table, const std::string& type)
{
    const auto it = table.find(type);
    return it == table.end() ? nullptr : &it->second;
}

std::vector<std::string> currentDesktops()
{
    // "ubuntu:GNOME" gives "ubuntu" and "gnome", in that order; empty parts, as in "a::b", are
    // skipped. Only ASCII letters are lowered, so the result does not depend on the locale.
    std::vector<std::string> desktops;
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    std::string_view text = value ? value : "";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(':', start);
        if (end == std::string_view::npos) end = text.size();
        std::string name(text.substr(start, end - start));
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // A name becomes part of a file name: nothing that leads elsewhere.
        if (!name.empty() && name.find('/') == std::string::npos && name.front() != '.') desktops.push_back(name);
        start = end + 1;
    }
    return desktops;
}

}  // namespace

List parseList(std::string_view text, bool desktopSpecific)
{
    List list;
    const std::optional<DesktopEntry::KeyFile> file = DesktopEntry::parseKeyFile(text);
    if (!file) return list;
    readGroup(*file, "Default Applications", list.defaults);
    // Stopping here leaves added and removed empty, so a desktop-specific list can neither add nor
    // block an application in Resolver.
    if (desktopSpecific) return list;
    readGroup(*file, "Added Associations", list.added);
    readGroup(*file, "Removed Associations", list.removed);
    return list;
}

Places Places::running()
{
    return {xdgConfigHome(), xdgConfigDirs(), xdgDataHome(), xdgDataDirs(), currentDesktops()};
}

std::vector<std::pair<std::string, bool>> Places::files() const
{
    std::vector<std::pair<std::string, bool>> files;
    // With the desktops "ubuntu" and "gnome", each folder yields ubuntu-mimeapps.list,
    // gnome-mimeapps.list and then mimeapps.list. A folder is finished before the next begins, so
    // a plain file in configHome still precedes a desktop-specific one in configDirs.
    const auto addFolder = [&](const std::string& folder) {
        for (const std::string& desktop : desktops)
            files.emplace_back(PathText::appendingPathComponent(folder, desktop + "-mimeapps.list"), true);
        files.emplace_back(PathText::appendingPathComponent(folder, "mimeapps.list"), false);
    };
    addFolder(configHome);
    for (const std::string& dir : configDirs) addFolder(dir);
    addFolder(PathText::appendingPathComponent(dataHome, "applications"));
    for (const std::string& dir : dataDirs) addFolder(PathText::appendingPathComponent(dir, "applications"));
    return files;
}

std::vector<List> load(const Places& places)
{
    std::vector<List> lists;
    // Files that cannot be read leave no entry, so an index into the result does not match one
    // into files(); the relative order is kept.
    for (const auto& [path, desktopSpecific] : places.files())
        if (const std::optional<std::string> text = SmallFile::read(path))
            lists.push_back(parseList(*text, desktopSpecific));
    return lists;
}

// The catalog must not be null: the queries and catalog() dereference it without a check.
Resolver::Resolver(std::vector<List> lists, std::shared_ptr<const ApplicationCatalog> catalog)
    : lists_(std::move(lists)), catalog_(std::move(catalog))
{
}

Resolver Resolver::running(std::shared_ptr<const ApplicationCatalog> catalog)
{
    return Resolver(load(Places::running()), std::move(catalog));
}

std::vector<std::string> Resolver::applications(const std::vector<std::string>& types) const
{
    std::vector<std::string> result;
    // Shared by all types, so an id keeps its first, most preferred position. The removed set
    // below starts afresh for each type: an application removed for text/x-csrc can still come in
    // through text/plain.
    std::unordered_set<std::string> listed;
    const auto add = [&](const std::string& id, const std::unordered_set<std::string>& removed) {
        if (removed.contains(id) || listed.contains(id) || !catalog_->byId(id)) return;
        listed.insert(id);
        result.push_back(id);
    };
    for (const std::string& type : types) {
        std::unordered_set<std::string> removed;
        for (const List& list : lists_) {
            for (const List::Table* table : {&list.defaults, &list.added})
                if (const auto* ids = idsFor(*table, type))
                    for (const std::string& id : *ids) add(id, removed);
            // Added only after this list's own ids, so a list that both adds and removes an id
            // still offers it; the removal counts from the next list on.
            if (const auto* ids = idsFor(list.removed, type)) removed.insert(ids->begin(), ids->end());
        }
        // The catalog comes last, when the removals of every list for this type are known.
        for (const ApplicationCatalog::Item& item : catalog_->items()) {
            const auto& mimeTypes = item.entry.mimeTypes;
            if (std::find(mimeTypes.begin(), mimeTypes.end(), type) != mimeTypes.end()) add(item.id, removed);
        }
    }
    return result;
}

std::optional<std::string> Resolver::defaultApplication(const std::vector<std::string>& types) const
{
    // Any usable default for an earlier type wins over one for a later type, even if the latter
    // stands in a more important list.
    for (const std::string& type : types) {
        std::unordered_set<std::string> removed;
        for (const List& list : lists_) {
            if (const auto* ids = idsFor(list.defaults, type))
                for (const std::string& id : *ids)
                    if (!removed.contains(id) && catalog_->byId(id)) return id;
            if (const auto* ids = idsFor(list.removed, type)) removed.insert(ids->begin(), ids->end());
        }
    }
    // Reached only when no default is usable, so the front is an added association or an entry
    // that names the type itself.
    std::vector<std::string> all = applications(types);
    if (all.empty()) return std::nullopt;
    return all.front();
}

}  // namespace brackwyn::platform::MimeApps
