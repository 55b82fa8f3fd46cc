/*
 * Puts a short description on an item from its path, name, kind and a few known facts.
 * locationDescription walks a fixed ladder of tests and returns at the first that holds, so the
 * order of the steps is part of the result. Paths are compared in lower case with the folders of a
 * Places value, which the shorter overload takes from the running platform. Files and links that
 * reach the later steps are described by typeDescription, and folders by the kind that
 * dominantKind finds to fill most of them. The lookup tables are built once and only read
 * afterwards.
 */
#include "assistant/facts/ItemCategorizer.h"

#include "model/ItemKind.h"
#include "model/LowercaseText.h"
#include "platform/PathText.h"

#include <QString>

#include <algorithm>
#include <array>
#include <unordered_map>

namespace brackwyn::ItemCategorizer {

namespace {

namespace PathText = platform::PathText;
namespace ItemPlaces = platform::ItemPlaces;

// One description for many extensions, a compact form to write down. The groups are flattened into
// a map from extension to description before use.
struct TypeGroup {
    std::string_view description;
    std::vector<std::string_view> extensions;
};

// Finer names within a kind of the one kind table: used only where the
// table gives the extension that kind, so the description never names
// another kind than the list, the inspector and search do.
const std::unordered_map<std::string_view, std::string_view>& finerNames(ItemKind kind)
{
    // Should an extension stand in two groups, the later group wins. The views in the map stay
    // valid because they point at string literals, not at the groups.
    static const auto build = [](std::initializer_list<TypeGroup> groups) {
        std::unordered_map<std::string_view, std::string_view> t;
        for (const TypeGroup& group : groups)
            for (const std::string_view extension : group.extensions) t[extension] = group.description;
        return t;
    };
    static const std::unordered_map<std::string_view, std::string_view> archives = build({
        {"Installer or disk image", {"dmg", "pkg", "iso", "img", "deb", "rpm", "appimage", "snap", "flatpak"}},
        {"Virtual disk", {"vmdk", "qcow2", "vdi"}},
    });
    static const std::unordered_map<std::string_view, std::string_view> developer = build({
        {"Code file", {"swift", "js", "ts", "tsx", "jsx", "py", "java", "kt", "go", "rs", "rb", "php", "c", "h", "cpp",
                       "m", "json", "yaml", "yml", "xml", "html", "css", "sh"}},
    });
    // Static because the function returns a reference: a local empty map would be gone by the time
    // the caller searches it.
    static const std::unordered_map<std::string_view, std::string_view> none;
    if (kind == ItemKind::archive) return archives;
    if (kind == ItemKind::dev) return developer;
    return none;
}

// The case numbers are raw values of ItemKind and have to change along with it. A value without a
// row gives an empty view.
std::string_view kindDescription(ItemKind kind)
{
    switch (kind.rawValue) {
    case 1: return "Image";
    case 2: return "Video";
    case 3: return "Developer file";
    case 4: return "Document";
    case 5: return "Archive";
    case 6: return "Audio";
    default: return {};
    }
}

// Types the kind table has no kind for.
const std::unordered_map<std::string_view, std::string_view>& otherTypes()
{
    static const std::unordered_map<std::string_view, std::string_view> table = [] {
        const TypeGroup groups[] = {
            {"Log file", {"log"}},
            {"Database file", {"sqlite", "db", "sqlite3", "realm"}},
            {"App package", {"ipa", "apk", "aab"}},
        };
        std::unordered_map<std::string_view, std::string_view> t;
        for (const TypeGroup& group : groups)
            for (const std::string_view extension : group.extensions) t[extension] = group.description;
        return t;
    }();
    return table;
}

// The key has to be written in lower case, since it is compared with a lower-cased name and path.
struct ToolFolder {
    std::string_view key;
    std::string_view description;
};

// The size has to match the number of rows. Too many rows do not compile, but too few leave
// entries with an empty key, which would match an empty name.
constexpr std::array<ToolFolder, 11> toolFolders{{
    {"node_modules", "Project dependencies (node_modules)"},
    {"deriveddata", "Xcode build data"},
    {".gradle", "Gradle build cache"},
    {"pods", "CocoaPods dependencies"},
    {".venv", "Python environment"},
    {"venv", "Python environment"},
    {"__pycache__", "Python cache"},
    {".git", "Git history"},
    {"target", "Build output"},
    {".next", "Build output"},
    {"dist", "Build output"},
}};

// `p` is `folder` itself or lies below it; both lower-cased.
bool isAt(std::string_view p, std::string_view folder)
{
    if (p == folder) return true;
    // The root needs its own test, as the general one below would look for a second slash right
    // after the first and so miss "/x".
    if (folder == "/") return p.starts_with('/');
    // The slash after the prefix keeps siblings apart: "/a/lib" holds "/a/lib/x" but not
    // "/a/library". The size test comes first so that the index is in range. Folders must come
    // without a trailing slash, and an empty folder would match every path that starts with a
    // slash.
    return p.size() > folder.size() && p.starts_with(folder) && p[folder.size()] == '/';
}

// Lower-cases only the folder; `p` has to be lower-cased by the caller already.
bool isAtLowered(std::string_view p, const std::string& folder) { return isAt(p, lowercasedText(folder)); }

bool isAtAny(std::string_view p, const std::vector<std::string>& folders)
{
    for (const std::string& folder : folders)
        if (isAtLowered(p, folder)) return true;
    return false;
}

std::string withOwner(std::string_view description, const std::optional<std::string>& ownerName)
{
    std::string out(description);
    if (ownerName) out.append(" (").append(*ownerName).append(")");
    return out;
}

// The first row that holds `p`.
const ItemPlaces::Row* rowAt(std::string_view p, const std::vector<ItemPlaces::Row>& rows)
{
    // Rows are tried in their given order, so a row for a deeper folder has to stand before the
    // row of a folder around it. The result points into `rows` and lives no longer than they do.
    for (const ItemPlaces::Row& row : rows)
        if (isAtLowered(p, row.folder)) return &row;
    return nullptr;
}

std::string rowAnswer(const ItemPlaces::Row& row, const std::optional<std::string>& ownerName)
{
    return row.addsOwnerName ? withOwner(row.description, ownerName) : row.description;
}

// The end of the first ".app/" of the path in any letter case (Unicode
// lower-casing maps nothing but ASCII letters to "a" and "p").
std::optional<std::size_t> applicationBundleEnd(std::string_view path)
{
    // Works on the path as given, because the caller cuts that path at the index found.
    // Lower-casing the whole text could change its length in bytes and shift the index.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The bound keeps path[i + 4] in range. For "/Applications/Foo.app/Contents" the result is the
    // index of the slash after ".app", so the part before it ends in "Foo.app". A path that ends
    // in ".app" has no such slash and is not found here.
    for (std::size_t i = 0; i + 5 <= path.size(); ++i) {
        if (path[i] == '.' && lower(path[i + 1]) == 'a' && lower(path[i + 2]) == 'p' && lower(path[i + 3]) == 'p' &&
            path[i + 4] == '/')
            return i + 4;
    }
    return std::nullopt;
}

// Goes through QString so that letters outside ASCII are raised too.
std::string upperCased(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper().toStdString();
}

}  // namespace

std::optional<std::string_view> typeDescription(std::string_view lowercasedExtension)
{
    if (lowercasedExtension.empty()) return std::nullopt;
    // The one kind table is asked with the extension as given: the caller
    // lower-cases, and a capital here finds nothing, as before.
    if (std::ranges::any_of(lowercasedExtension, [](char c) { return c >= 'A' && c <= 'Z'; })) return std::nullopt;
    // The kind table is asked first and the finer names only refine its answer. The table of other
    // types is reached only when the kind is `other`, so it cannot contradict a kind. The views
    // returned point at literals and may be kept.
    const ItemKind kind = ItemKind::fromExtension(lowercasedExtension);
    if (kind != ItemKind::other) {
        const auto& finer = finerNames(kind);
        if (const auto it = finer.find(lowercasedExtension); it != finer.end()) return it->second;
        return kindDescription(kind);
    }
    const auto& table = otherTypes();
    const auto it = table.find(lowercasedExtension);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> dominantKind(const std::optional<std::vector<KindShare>>& madeOf)
{
    if (!madeOf || madeOf->empty() || madeOf->front().bytes < 1) return std::nullopt;
    double total = 0;
    // Summed as doubles, so very large sizes cannot overflow an integer.
    for (const KindShare& share : *madeOf) total += static_cast<double>(share.bytes);
    if (total < 1) return std::nullopt;
    if (static_cast<double>(madeOf->front().bytes) / total < 0.6) return std::nullopt;
    std::string name = lowercasedText(madeOf->front().name);
    // "Folder of other" would tell the reader nothing, so a leading catch-all counts as no
    // dominant kind.
    if (name == "other" || name == "other files") return std::nullopt;
    return name;
}

// Narrow answers stand before broad ones, and moving a step changes results. With project markers,
// "/home/ann/app/node_modules/x" is a code project; without them, step 4 calls it project
// dependencies, although it also lies in the home folder.
std::string locationDescription(std::string_view path, std::string_view name, AgentSubject::Kind kind,
                                const std::optional<std::string>& ownerName,
                                const std::optional<std::vector<KindShare>>& madeOf,
                                const std::vector<std::string>& projectMarkers, bool isProtected,
                                const ItemPlaces::Places& places)
{
    using Kind = AgentSubject::Kind;
    // Lowered once for all steps, which makes the comparisons ignore letter case. The original
    // path and name are still used where their spelling is shown or an extension is taken.
    const std::string p = lowercasedText(path);
    const std::string n = lowercasedText(name);
    const std::string h = lowercasedText(places.home);

    // 1. Applications.
    if (kind == Kind::app || n.ends_with(".app"))
        return isAtAny(p, places.systemSoftware) ? places.systemAppText : "Application";
    // 2. Inside an application folder: the outermost one, by its own name.
    if (const auto end = applicationBundleEnd(path))
        return "Part of " + PathText::lastPathComponent(path.substr(0, *end));
    // 3. Code projects.
    if (!projectMarkers.empty()) return "Code project";
    // 4. Tool and project folders, by name or as a folder on the way.
    for (const ToolFolder& folder : toolFolders) {
        // The name catches the tool folder itself, the search in the next line anything below it.
        // The slashes on both sides keep "/mytarget/" from matching "target". If a path holds
        // several of these folders, the order of the table decides, not their order in the path.
        if (n == folder.key) return std::string(folder.description);
        if (p.find("/" + std::string(folder.key) + "/") != std::string::npos) return std::string(folder.description);
    }
    // 5, 6. The system's own software; anything else the system protects.
    if (isAtAny(p, places.systemSoftware)) return places.systemFileText;
    // Reached only when the item is not system software, so the two texts stay apart. From here
    // on, a protected item never gets a description by its location.
    if (isProtected) return places.protectedText;
    // 7. The system's data.
    if (isAtAny(p, places.systemFolders)) {
        if (const ItemPlaces::Row* row = rowAt(p, places.systemRows)) return row->description;
        return "System data";
    }
    // 8, 9.
    if (isAtAny(p, places.developerTools)) return "Homebrew and developer tools";
    if (isAtAny(p, places.applicationFolders)) return "Application folder";
    // 10. Application data shared by all users.
    if (places.sharedLibrary && isAtLowered(p, *places.sharedLibrary)) {
        // The rows give the narrower text, and the general one covers whatever no row holds. The
        // owner's name is added only where the row asks for it.
        if (const ItemPlaces::Row* row = rowAt(p, places.sharedLibraryRows)) return rowAnswer(*row, ownerName);
        return "Shared app data";
    }
    // 11. The person's application data.
    if (const ItemPlaces::Row* row = rowAt(p, places.appDataRows);
        row && (!places.appDataFolder || isAtLowered(p, *places.appDataFolder)))
        return rowAnswer(*row, ownerName);
    // Covers the parts of the application data folder without a row of their own. When no such
    // folder is set, the rows above decide alone and this line does nothing.
    if (places.appDataFolder && isAtLowered(p, *places.appDataFolder)) return withOwner("Library data", ownerName);
    // 12. Hidden folders of the home folder.
    if (p.starts_with(h + "/.") && p != h + "/.") {
        // Tested first, as the trash would otherwise pass for just another hidden folder.
        if (places.hiddenTrash && isAtLowered(p, *places.hiddenTrash)) return "Trash";
        return "Hidden tool folder";
    }
    // 13.
    if (isAtLowered(p, places.homeApplications)) return "Application folder";
    // 14. Files and links, by their type.
    if (kind == Kind::file || kind == Kind::symlink) {
        // The helper lower-cases the extension, which typeDescription depends on: it gives no
        // answer for one with an ASCII capital.
        const std::string ext = lowercasedPathExtension(name);
        if (const auto type = typeDescription(ext)) return std::string(*type);
        // A link whose extension has a known type has already been answered by that type, so this
        // is the text for the rest. Likewise, "Download" is used only for files of unknown type.
        if (kind == Kind::symlink) return "Shortcut (symbolic link)";
        if (isAtLowered(p, places.downloads)) return "Download";
        if (ext.empty()) return "File";
        // The last resort for files, so an unknown extension "xyz" reads "XYZ file".
        return upperCased(ext) + " file";
    }
    // 15. Folders and packages in a named folder.
    const std::optional<std::string> dominant = dominantKind(madeOf);
    // The first row that holds the item settles the answer. The named folder itself keeps its own
    // description whatever fills it, while a folder below it is described by its dominant kind if
    // there is one. The loop is written out because the lowered folder is needed for both tests.
    for (const ItemPlaces::Row& row : places.homeRows) {
        const std::string folder = lowercasedText(row.folder);
        if (!isAt(p, folder)) continue;
        if (p == folder || !dominant) return row.description;
        return "Folder of " + *dominant;
    }
    // 16 to 20.
    if (p == h) return "Your Home folder";
    // A clear content kind tells more than the place, so it comes before the package and external
    // drive answers.
    if (dominant) return "Folder of " + *dominant;
    if (kind == Kind::package) return "Package";
    if (isAtAny(p, places.externalDrives)) return "External drive";
    // The added slash keeps "/home/anna" from counting as part of "/home/ann".
    return p.starts_with(h + "/") ? "Your folder" : "Folder";
}

// Supplies the places of the running system. The longer overload takes them as an argument, so it
// can answer for any other set of folders.
std::string locationDescription(std::string_view path, std::string_view name, AgentSubject::Kind kind,
                                const std::optional<std::string>& ownerName,
                                const std::optional<std::vector<KindShare>>& madeOf,
                                const std::vector<std::string>& projectMarkers, bool isProtected)
{
    return locationDescription(path, name, kind, ownerName, madeOf, projectMarkers, isProtected,
                               platform::ItemPlaces::running());
}

}  // namespace brackwyn::ItemCategorizer
