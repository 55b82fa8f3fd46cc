#pragma once

// What an item is and where it lives, in two to five words ("Temporary
// system files", "Python environment", "Part of Tool.app", "Folder of
// videos", "Cache (Maps)"), for items no highlight category describes. The
// fact sheet takes it as the item's category when no category matched, and
// the cleanup plans as the category of each candidate.
//
// It decides from what it is given: the path and name, the kind, the
// owning application's name, a folder's kind breakdown, its project files
// and the protection flag, and the places of the layout (platform/
// ItemPlaces). It reads no file system and no scan. Paths are compared
// lower-cased: the descriptions only ever find more that way, and a
// description is no identity.
//
// The rules are tried in a fixed order and the first that answers decides:
// applications, items inside an application folder, code projects, tool
// and project folders, the system's own software, protected items, system
// folders, developer tools, application folders, shared and personal
// application data, hidden folders of the home folder, then files by their
// type and folders by the named folder they lie in or what they mostly
// hold.

#include "assistant/facts/AgentSubject.h"
#include "assistant/facts/ItemFacts.h"
#include "platform/ItemPlaces.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::ItemCategorizer {

// The type of a file by its lower-cased extension ("mp4" -> "Video"): the
// kind the one kind table (model/ItemKind) gives it, sometimes in finer
// words of that same kind ("iso" -> "Installer or disk image"), else a few
// types of no kind ("log" -> "Log file"); nothing for an extension it does
// not know.
std::optional<std::string_view> typeDescription(std::string_view lowercasedExtension);

// Never empty.
std::string locationDescription(std::string_view path, std::string_view name, AgentSubject::Kind kind,
                                const std::optional<std::string>& ownerName,
                                const std::optional<std::vector<KindShare>>& madeOf,
                                const std::vector<std::string>& projectMarkers, bool isProtected,
                                const platform::ItemPlaces::Places& places);
// The same with the running person's places.
std::string locationDescription(std::string_view path, std::string_view name, AgentSubject::Kind kind,
                                const std::optional<std::string>& ownerName,
                                const std::optional<std::vector<KindShare>>& madeOf,
                                const std::vector<std::string>& projectMarkers, bool isProtected);

// The kind that makes up at least 60 % of a folder's bytes, lower-cased,
// judged on the first entry only (the list is largest first); nothing for
// the catch-all kind or an empty breakdown.
std::optional<std::string> dominantKind(const std::optional<std::vector<KindShare>>& madeOf);

}  // namespace brackwyn::ItemCategorizer
