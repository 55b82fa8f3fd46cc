/*
 * Describes an installed application: where it came from, why it can't be removed or staged, its
 * map node, its hash and the combined size of several apps. removalBlockReason() is the centre of
 * the blocking texts; stageBlockReason() adds the wait for a size, and protectionNotice() passes
 * the same answer on. In these methods an empty optional means that nothing stands in the way.
 * totalSize() counts packages shared between apps once when their sizes are listed.
 */
#include "model/InstalledApp.h"

#include "model/Hasher.h"

#include "platform/PathText.h"

#include <unordered_set>

namespace brackwyn {

namespace {

// The display name between typographic quotation marks.
std::string quoted(const std::string& name)
{
    return "\u201C" + name + "\u201D";
}

// Mixes in a presence mark before the value, so that a missing size and a size of 0 feed the
// hasher differently.
template <class T>
void combineOptional(Hasher& hasher, const std::optional<T>& value)
{
    if (!value) {
        hasher.combine(std::uint64_t{0});
        return;
    }
    hasher.combine(std::uint64_t{1});
    if constexpr (std::is_same_v<T, std::string>) {
        hasher.combine(std::string_view(*value));
    } else {
        hasher.combine(*value);
    }
}

}  // namespace

std::string AppRemover::sentence(std::string_view subject) const
{
    // Every tool other than Flatpak is described in general words; the command itself tells the
    // reader which one to run. It is only quoted here, not executed.
    const std::string_view who = tool == Tool::flatpak ? "Flatpak" : "the package manager";
    return std::string(subject) + " is installed by " + std::string(who) + ". To remove it, run \u201C" + command +
           "\u201D in a terminal.";
}

std::string_view InstalledApp::rawValue(Source source)
{
    // These texts differ from the case names: macOS gives "Linux" and appStore gives "Flatpak".
    // sourceFromRaw() matches against them, so changing one also changes which stored text can be
    // read back.
    switch (source) {
    case Source::macOS: return "Linux";
    case Source::appStore: return "Flatpak";
    case Source::other: return "Other";
    }
    return "Other";
}

std::optional<InstalledApp::Source> InstalledApp::sourceFromRaw(std::string_view raw)
{
    for (const Source source : allSources)
        if (rawValue(source) == raw) return source;
    return std::nullopt;
}

// When isMacOSApp_ is not given, it follows from the protection: system gives true, anything else
// false. A given value wins, even if it disagrees. The launcher mark, package lists and sizes,
// folder flag and remover are not parameters, so a caller that needs them sets them afterwards.
InstalledApp::InstalledApp(std::string path_, std::string name_, std::optional<std::string> bundleIdentifier_,
                           std::optional<std::string> version_, std::optional<std::int64_t> size_,
                           std::optional<std::int64_t> fileCount_, std::optional<Date> lastOpened_,
                           Date modifiedDate_, bool isAppStore_, std::optional<bool> isMacOSApp_, bool needsAdmin_,
                           Protection protection_)
    : path(std::move(path_)), name(std::move(name_)), bundleIdentifier(std::move(bundleIdentifier_)),
      version(std::move(version_)), size(size_), fileCount(fileCount_), lastOpened(lastOpened_),
      modifiedDate(modifiedDate_), isAppStore(isAppStore_),
      isMacOSApp(isMacOSApp_.value_or(protection_ == Protection::system)), needsAdmin(needsAdmin_),
      protection(protection_)
{
}

InstalledApp::Source InstalledApp::source() const
{
    // Tested first, so an app with both flags set counts as macOS.
    if (isMacOSApp) return Source::macOS;
    if (isAppStore) return Source::appStore;
    return Source::other;
}

std::optional<std::string> InstalledApp::removalBlockReason() const
{
    // needsAdmin matters only for an app without protection, and the remover only for the system
    // and protectedLocation cases. An app with both a protection and needsAdmin therefore gets the
    // protection's text.
    switch (protection) {
    case Protection::none:
        if (!needsAdmin) return std::nullopt;
        return quoted(name) + " was installed for all users, so only an administrator can remove it.";
    case Protection::system:
    case Protection::protectedLocation:
        // A Flatpak or a package is its installer's to remove; saying how is
        // of more use than calling its place protected.
        if (remover) return remover->sentence(quoted(name));
        if (protection == Protection::system) return quoted(name) + " is part of the system and can't be removed.";
        return quoted(name) + " is in a protected location and can't be removed from Brackwyn.";
    case Protection::thisApp:
        return "Brackwyn can't uninstall itself. Quit it and remove it the way it was installed.";
    }
    return std::nullopt;
}

const std::string& InstalledApp::versionSortKey() const
{
    // Gives the returned reference something lasting to point to when there is no version; as an
    // empty string it sorts before any version text.
    static const std::string none;
    return version ? *version : none;
}

std::optional<std::string> InstalledApp::stageBlockReason() const
{
    // A removal block is reported before a missing size, so an app that can't be uninstalled
    // doesn't show a measuring message first.
    if (!canUninstall()) return removalBlockReason();
    // Staging needs the size the Collector counts.
    if (!size) return "Measuring " + quoted(name) + "\u2026";
    return std::nullopt;
}

std::optional<std::string> InstalledApp::protectionNotice() const
{
    // No one here asks for an administrator's password on the way to the
    // Trash: the person alone can neither move an app installed for all
    // users nor delete it.
    return removalBlockReason();
}

DiskNode InstalledApp::asDiskNode() const
{
    // The node is named after the last part of the path, which can differ from the app's display
    // name.
    DiskNode node = DiskNode::item(path, platform::PathText::lastPathComponent(path));
    node.setSize(size.value_or(0))
        .setSizeIsKnown(true)
        .setCategory(StorageCategory::apps)
        .setIsDirectory(isFolder)
        .setModifiedDate(modifiedDate)
        .setAccessedDate(lastOpened.value_or(modifiedDate))
        .setIsSafeToDelete(false)
        .setIsSIPProtected(isMacOSApp)
        .setFileCount(fileCount);
    return node;
}

std::size_t InstalledApp::hashValue() const
{
    Hasher hasher;
    hasher.combine(std::string_view(path));
    hasher.combine(std::string_view(name));
    combineOptional(hasher, bundleIdentifier);
    combineOptional(hasher, version);
    combineOptional(hasher, size);
    combineOptional(hasher, fileCount);
    combineOptional(hasher, lastOpened);
    hasher.combine(modifiedDate);
    hasher.combine(isAppStore);
    hasher.combine(isMacOSApp);
    hasher.combine(isFolder);
    hasher.combine(needsAdmin);
    hasher.combine(isLeftBehindLauncher);
    hasher.combine(static_cast<std::uint64_t>(protection));
    // The number of lists goes in ahead of their texts, so the hash also reflects where the lists
    // end and the sizes begin.
    hasher.combine(static_cast<std::uint64_t>(packageLists.size()));
    for (const std::string& list : packageLists) hasher.combine(std::string_view(list));
    for (const std::int64_t bytes : packageSizes) hasher.combine(bytes);
    hasher.combine(remover.has_value());
    if (remover) {
        hasher.combine(static_cast<std::uint64_t>(remover->tool));
        hasher.combine(std::string_view(remover->command));
    }
    return hasher.finalize();
}

std::int64_t InstalledApp::totalSize(const std::vector<InstalledApp>& apps)
{
    std::int64_t total = 0;
    // Holds views into the strings of `apps`, which stay unchanged for the whole call, so no text
    // is copied.
    std::unordered_set<std::string_view> countedLists;
    for (const InstalledApp& app : apps) {
        if (app.packageLists.empty()) {
            total += app.size.value_or(0);
        } else if (app.packageSizes.size() == app.packageLists.size()) {
            // Sizes pair with lists by position, and a list adds its bytes only the first time it
            // is seen. With p 10 and q 20 in one app, and q 20 and r 5 in the next, the total is
            // 10 + 20 + 5 = 35.
            for (std::size_t i = 0; i < app.packageLists.size(); ++i)
                if (countedLists.insert(app.packageLists[i]).second) total += app.packageSizes[i];
        } else if (app.size) {
            // Sized whole: counted unless every one of its packages is.
            bool counted = true;
            // The insertion stands before `&& counted` so that it runs for each list, even after a
            // new one was found. If p is already known and q is new, `counted` ends false, the
            // whole size is added and q is marked too. An app with neither matching sizes nor a
            // size marks nothing, leaving its lists for a later app to count.
            for (const std::string& list : app.packageLists) counted = !countedLists.insert(list).second && counted;
            if (!counted) total += *app.size;
        }
    }
    return total;
}

}  // namespace brackwyn
