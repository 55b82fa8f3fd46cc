// The fact sheet of one item from the snapshot, the item details and one
// status read (LiveAgentDataSource::buildFacts), and the owner application
// of an item.

#include "assistant/facts/ItemCategorizer.h"
#include "assistant/facts/LiveAgentDataSource.h"
#include "model/LowercaseText.h"
#include "platform/Saturating.h"
#include "platform/SecureFs.h"
#include "services/FreedSpace.h"
#include "services/RemovalCapability.h"
#include "services/SafetyVerdict.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cerrno>
#include <unordered_set>

namespace brackwyn {

namespace {

namespace ItemPlaces = platform::ItemPlaces;

Date dateOf(std::uint32_t seconds) { return Date(std::chrono::seconds(seconds)); }

// The words are shown in the sheet and also compared by AdvisorSuggestion, which looks for
// "videos", "images" and "documents" to recognise personal files. Change them in both places
// together.
std::string_view kindName(FileKind kind)
{
    switch (kind) {
    case FileKind::image: return "images";
    case FileKind::video: return "videos";
    case FileKind::dev: return "code & build files";
    case FileKind::doc: return "documents";
    case FileKind::archive: return "archives & disk images";
    case FileKind::other: return "other files";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new kind lacks a case.
    return "other files";
}

// The host of the first address that has one, in its encoded form.
std::optional<std::string> firstHost(const std::vector<std::string>& addresses)
{
    // Addresses that do not parse strictly, or that have no host, such as a mailto address, are
    // passed over and the next is tried. The encoded form gives an international host name in its
    // ASCII spelling.
    for (const std::string& address : addresses) {
        const QUrl url(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())), QUrl::StrictMode);
        if (!url.isValid()) continue;
        const QString host = url.host(QUrl::FullyEncoded);
        if (!host.isEmpty()) return host.toStdString();
    }
    return std::nullopt;
}

std::string withoutAppSuffix(std::string name)
{
    for (std::size_t at = name.find(".app"); at != std::string::npos; at = name.find(".app", at))
        name.erase(at, 4);
    return name;
}

// The project files whose presence marks a folder as a code project, in
// the order they are listed.
constexpr std::array<std::string_view, 10> projectFiles{"package.json",   ".git",         "podfile",  "package.swift",
                                                        "cargo.toml",     "pyproject.toml", "build.gradle", "gemfile",
                                                        "go.mod",         "pom.xml"};

// The direct children of a folder node and what they say.
void folderFacts(ItemFacts& facts, NodeID id, const LiveAgentDataSource::Snapshot& snapshot, const LabelIndex& labels)
{
    const ScanTree& tree = snapshot.tree;
    facts.fileCount = static_cast<std::int64_t>(tree.fileCount(id));

    // This walk covers the whole subtree under a budget, while the loop further down sees only the
    // direct children. If the budget runs out, the folder count stays unset, and the kinds and
    // biggest files describe only the part that was visited; contentsPartial tells readers so.
    const LiveAgentDataSource::ContentsBreakdown contents = LiveAgentDataSource::contentsBreakdown(
        id, tree, snapshot.root, facts.path, LiveAgentDataSource::contentsBudget);
    facts.folderCount = contents.folderCount;
    facts.madeOf = contents.madeOf;
    facts.biggestFiles = contents.biggestFiles;
    if (contents.partial) facts.contentsPartial = true;

    std::vector<ChildFact> children;
    std::vector<NodeID> childIDs;
    std::unordered_set<std::string> loweredNames;
    bool hasXcodeProject = false;
    const std::int64_t n = tree.nodeCount();
    std::int64_t steps = 0;
    // A chain of siblings cannot be longer than the number of nodes, so the step count ends the
    // loop even if damaged links form a circle.
    for (NodeID c = tree.firstChild(id); c != noneID && steps < n; c = tree.nextSibling(c), ++steps) {
        if (!tree.inRange(c)) break;
        // Removed nodes are still linked into the chain, so they must be skipped here or they
        // would be counted and listed as children.
        if (tree.type(c) == ScanNodeType::removed) continue;
        std::string name = tree.name(c).value_or(std::string());
        std::string lowered = lowercasedText(name);
        if (lowered.ends_with(".xcodeproj")) hasXcodeProject = true;
        // Lowered so that "Podfile" or "Cargo.toml" on disk matches the lowercase project file
        // table.
        loweredNames.insert(std::move(lowered));
        children.push_back(ChildFact{std::move(name), tree.effectiveSize(c), tree.isFolder(c), SafetyLabel::unlabelled});
        childIDs.push_back(c);
    }
    // Positions are sorted instead of the children, so that children and childIDs stay paired.
    // Sizes 10, 40, 40 give the order 1, 2, 0: largest first, and equal sizes in the map's order.
    std::vector<std::size_t> order(children.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return children[a].size > children[b].size; });

    constexpr std::size_t kept = 8;
    std::vector<ChildFact> largest;
    std::vector<DiskNode> largestNodes;
    for (std::size_t k = 0; k < order.size(); ++k) {
        ChildFact& child = children[order[k]];
        // From the ninth child on only a count and a byte total are kept. Eleven children give
        // eight entries and a smallerItemsCount of 3, and the labels and nodes below are looked up
        // for those eight alone.
        if (k >= kept) {
            ++facts.smallerItemsCount;
            facts.smallerItemsBytes = platform::saturatingAdd(facts.smallerItemsBytes, child.size);
            continue;
        }
        child.label = labels.labelOnly(LiveAgentDataSource::childPath(facts.path, child.name));
        // The test gives the same result for every child, so largestNodes is either empty or runs
        // parallel to largest. The figures below are matched by position and depend on that.
        if (!tree.columns().hardLinks.empty())
            largestNodes.push_back(tree.diskNode(childIDs[order[k]], snapshot.root, 0, 0));
        largest.push_back(std::move(child));
    }
    children = std::move(largest);
    // What removing each frees where hard links keep some of it: only the
    // map's links are looked at, each read now.
    if (!largestNodes.empty())
        if (const auto figures = FreedSpace::eachAloneOverMap(tree, snapshot.root, largestNodes))
            for (std::size_t i = 0; i < children.size() && i < figures->size(); ++i) {
                // A child without a figure keeps its removal fields unset, which is different from
                // freeing zero bytes.
                if (!(*figures)[i]) continue;
                children[i].frees = (*figures)[i]->bytes;
                children[i].keptFiles = (*figures)[i]->kept.files;
                children[i].keptBytes = (*figures)[i]->kept.bytes;
            }
    facts.largestChildren = std::move(children);

    // Markers follow the table's order, not the folder's: a folder with "go.mod" and ".git" lists
    // ".git" first. The lowercase spelling of the table is what goes into the sheet.
    for (const std::string_view file : projectFiles)
        if (loweredNames.contains(std::string(file))) facts.projectMarkers.emplace_back(file);
    if (hasXcodeProject) facts.projectMarkers.emplace_back("*.xcodeproj");
}

}  // namespace

// ---------------------------------------------------------------------------
// Contents

LiveAgentDataSource::ContentsBreakdown LiveAgentDataSource::contentsBreakdown(NodeID id, const ScanTree& tree,
                                                                              std::string_view root,
                                                                              std::string_view itemPath,
                                                                              std::int64_t budget)
{
    ContentsBreakdown out;
    // Both arrays are indexed by the numeric value of the file kind, so a new kind needs a larger
    // size here as well as its own case in kindName().
    std::array<std::int64_t, 6> bytes{};
    std::array<std::int64_t, 6> files{};
    struct Held {
        NodeID id;
        std::int64_t size;
    };
    std::vector<Held> biggest;
    // Room for the five files that are kept and the sixth that is there for a moment between
    // insert and pop_back.
    biggest.reserve(6);
    std::int64_t visited = 0;
    std::int64_t folders = 0;

    const ScanTreeStorage& c = tree.columns();
    const std::int64_t n = tree.nodeCount();
    // The starting node is read straight from the columns without a range check, so the caller
    // must pass a valid id. It is not itself counted among the folders.
    std::vector<NodeID> stack{id};
    while (!stack.empty() && !out.partial) {
        const NodeID folder = stack.back();
        stack.pop_back();
        std::int64_t steps = 0;
        for (NodeID child = c.firstChild[folder]; child != noneID && steps < n; child = c.nextSibling[child], ++steps) {
            // Every child costs one step, including folders and removed nodes. With a budget of
            // 100 the 101st child sets partial, and the outer loop then stops too.
            if (++visited > budget) {
                out.partial = true;
                break;
            }
            // Must come before the column reads below, which do not check their index.
            if (child < 0 || child >= n) break;
            const std::uint8_t type = c.type[child];
            // A mount point counts as a folder and its contents are walked as well.
            if (type == ScanNodeType::folder || type == ScanNodeType::mountPoint) {
                ++folders;
                stack.push_back(child);
                continue;
            }
            if (type == ScanNodeType::removed) continue;
            // The kind the scan stored for the name's extension: the file
            // kinds' own table, read from a column instead of the name
            // (which would cost the walk two and a half times as much). A
            // name that is nothing but a dot and an extension (".mp4")
            // counts with that extension.
            const FileKind kind = fileKindFromItemKind(ItemKind(c.kind[child]));
            const std::int64_t size = c.rawSize[child];
            const auto k = static_cast<std::size_t>(kind);
            bytes[k] = platform::saturatingAdd(bytes[k], size);
            ++files[k];
            // Once five files are held, a new one must be strictly larger than the smallest of
            // them. With 9, 7, 7, 5, 4 held, another 7 goes in after the second 7 and the 4 drops
            // out; another 4 would not get in.
            if (biggest.size() < 5 || size > biggest.back().size) {
                // After the last held file of the same size or larger, so an
                // earlier file keeps a tie.
                auto at = std::upper_bound(biggest.begin(), biggest.end(), size,
                                           [](std::int64_t s, const Held& h) { return s > h.size; });
                biggest.insert(at, Held{child, size});
                if (biggest.size() > 5) biggest.pop_back();
            }
        }
    }
    // A count from a walk that was cut short would be too low, so it is left unset.
    if (!out.partial) out.folderCount = folders;

    std::int64_t total = 0;
    for (const std::int64_t b : bytes) total = platform::saturatingAdd(total, b);
    // At least 1, so a folder whose files hold no bytes divides by one: each share is then 0 and
    // the list of kinds stays empty.
    const double denominator = total < 2 ? 1.0 : static_cast<double>(total);
    // When other files make up 80 percent or more, no kinds are listed. Of 1000 bytes, 800 in
    // other files give an empty list; 799 in other files and 201 in images list both, while a kind
    // with 9 bytes is below one percent and is left out.
    if (static_cast<double>(bytes[static_cast<std::size_t>(FileKind::other)]) / denominator < 0.8) {
        for (const FileKind kind : allFileKinds) {
            const auto k = static_cast<std::size_t>(kind);
            if (static_cast<double>(bytes[k]) / denominator >= 0.01)
                out.madeOf.push_back(KindShare{std::string(kindName(kind)), bytes[k], files[k]});
        }
        std::stable_sort(out.madeOf.begin(), out.madeOf.end(),
                         [](const KindShare& a, const KindShare& b) { return a.bytes > b.bytes; });
    }

    // The root needs its own case, as adding a slash to "/" would give "//", which no path starts
    // with.
    const std::string prefix = itemPath == "/" ? std::string("/") : std::string(itemPath) + "/";
    for (const Held& held : biggest) {
        // Names are relative to the item: for "/data", the file "/data/a/b.mov" is listed as
        // "a/b.mov". If the path cannot be built or lies elsewhere, the file's own name is used.
        std::string path = tree.path(held.id, root).value_or(std::string());
        std::string name = path.starts_with(prefix) ? path.substr(prefix.size())
                                                     : std::string(tree.name(held.id).value_or(std::string()));
        out.biggestFiles.push_back(ChildFact{std::move(name), held.size, false, SafetyLabel::unlabelled});
    }
    return out;
}

// ---------------------------------------------------------------------------
// Owner application

std::optional<OwnerApp> LiveAgentDataSource::ownerApp(std::string_view path, const ItemDetails* details,
                                                      const OwnerAppLookup& lookup, const ItemPlaces::Places& places)
{
    // Without a lookup function the application counts as not running.
    const auto running = [&](const std::string& id) { return lookup.isRunning && lookup.isRunning(id); };

    // An application root is its own owner.
    if (details && details->appBundleID)
        return OwnerApp{*details->appBundleID, withoutAppSuffix(details->name), true, running(*details->appBundleID)};

    // The first row of application data that holds the path decides.
    const ItemPlaces::Row* row = nullptr;
    std::string_view rest;
    for (const ItemPlaces::Row& candidate : places.appDataRows) {
        const std::string& folder = candidate.folder;
        // The path must go on past the folder and its slash, so the data folder itself does not
        // match its own row. The size test also keeps the index in range.
        if (path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/') {
            row = &candidate;
            rest = path.substr(folder.size() + 1);
            break;
        }
    }
    // A matching row with the rule "none" ends the search for an owner; later rows that would also
    // hold the path are not tried.
    if (!row || row->owner == ItemPlaces::OwnerRule::none) return std::nullopt;

    // The entry directly inside the row's folder, whatever lies below it.
    while (rest.starts_with('/')) rest.remove_prefix(1);
    // For "com.example.tool/Cache/x" this is "com.example.tool", so everything below one entry
    // gets the same owner.
    std::string entry(rest.substr(0, rest.find('/')));
    if (entry.empty()) return std::nullopt;
    // Each suffix is tested against what the earlier ones left, so more than one can come off and
    // the order of the list matters.
    for (const std::string& suffix : places.entrySuffixes)
        if (entry.ends_with(suffix)) entry.resize(entry.size() - suffix.size());

    // The parts are views into entry, which must therefore stay unchanged while they are in use.
    std::vector<std::string_view> parts;
    std::size_t nonEmpty = 0;
    for (std::size_t start = 0;;) {
        const std::size_t dot = entry.find('.', start);
        parts.push_back(std::string_view(entry).substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (!parts.back().empty()) ++nonEmpty;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // Three non-empty parts and no space mark a bundle identifier: "com.example.tool" passes,
    // while "a..b" splits into three parts of which only two count.
    if (nonEmpty >= 3 && entry.find(' ') == std::string::npos) {
        std::string identifier = entry;
        if (row->teamPrefixed) {
            const QString team = QString::fromUtf8(parts.front().data(), static_cast<qsizetype>(parts.front().size()));
            // A first part of ten characters without lowercase letters is taken as the team and
            // dropped with its dot: "ABCDE12345.com.example.tool" becomes "com.example.tool". Any
            // other first part stays in the identifier.
            if (team.size() == 10 && team == team.toUpper()) identifier = entry.substr(parts.front().size() + 1);
        }
        const std::optional<std::string> location =
            lookup.applicationPath ? lookup.applicationPath(identifier) : std::nullopt;
        std::optional<std::string> name;
        if (location && lookup.displayName)
            if (auto shown = lookup.displayName(*location)) name = withoutAppSuffix(std::move(*shown));
        std::optional<bool> installed;
        // For rows with a team prefix this stays unknown, even when the lookup found an
        // application.
        if (!row->teamPrefixed) installed = location.has_value();
        // Asked before the return, because the braces are evaluated from left to right and the
        // identifier would already have been moved away.
        const bool isRunning = running(identifier);
        return OwnerApp{std::move(identifier), std::move(name), installed, isRunning};
    }

    // An entry not shaped like an identifier is taken as the application's name and compared with
    // the running names, ignoring case. The identifier and the installed state stay unknown.
    if (row->owner == ItemPlaces::OwnerRule::identifierOrName) {
        bool isRunning = false;
        if (lookup.runningAppNames) {
            const std::string wanted = lowercasedText(entry);
            for (const std::string& name : lookup.runningAppNames())
                if (lowercasedText(name) == wanted) {
                    isRunning = true;
                    break;
                }
        }
        return OwnerApp{std::nullopt, std::move(entry), std::nullopt, isRunning};
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// The sheet

ItemFacts LiveAgentDataSource::buildFacts(const AgentSubject& subject, const Snapshot* snapshot,
                                          const ItemDetails* details, const FactSources& sources)
{
    // The size from the details is only a start; for an item found in the map, the map's size
    // replaces it below.
    ItemFacts facts(subject.path, subject.name, subject.kind, details ? details->sizeOnDisk : 0);
    if (snapshot) facts.scan = snapshot->scan;

    // One status read, not following a final link: only "no such item"
    // makes it missing; a refusal leaves it existing.
    const auto status = platform::SecureFs::entryAtPath(facts.path);
    const bool exists = status || status.error() != ENOENT;
    if (!exists) facts.isMissing = true;

    // Whose rule, if any, keeps the item: the same verdict as the badge of
    // the inspector, Quick Look and the search, from the same facts.
    std::optional<RemovalCapability> capability;
    // Set from either of two sources, the flags in the item details or the flag the scan stored on
    // the node, so both must be read before the verdict is formed.
    bool systemRestricted = false;
    if (details) {
        facts.typeDescription = details->kindDescription;
        facts.created = details->createdDate;
        facts.lastOpened = details->lastOpenedDate;
        facts.owner = details->ownerName;
        facts.access = lowercasedText(rawValue(details->userAccess));
        facts.isLocked = details->flags.isLocked;
        facts.isHidden = details->flags.isHidden;
        systemRestricted = details->flags.isSIPRestricted;
        // A gone item is missing, not kept by a rule.
        if (exists) capability = details->removalCapability;
        facts.whereFromDomain = firstHost(details->whereFrom);
    } else if (exists) {
        // Without details the capability is worked out from the path. It stays empty for a missing
        // item, so no removal rule is reported for something that is gone.
        capability = RemovalCapability::evaluate(facts.path, false);
    }
    // The kind the one kind table gives the file, as every view names it;
    // the desktop's name for its format, when read, follows it.
    if (facts.kind == AgentSubject::Kind::file || facts.kind == AgentSubject::Kind::symlink) {
        // With a table name "A" and a desktop name "B" the result is "A (B)". If the table does
        // not know the extension, the desktop's name stands alone.
        const std::optional<std::string_view> kind =
            ItemCategorizer::typeDescription(lowercasedPathExtension(facts.name));
        if (kind && facts.typeDescription)
            facts.typeDescription = std::string(*kind) + " (" + *facts.typeDescription + ")";
        else if (kind)
            facts.typeDescription = std::string(*kind);
    }

    const OwnerAppLookup lookup = sources.owners ? sources.owners() : OwnerAppLookup::none();
    facts.ownerApp = ownerApp(facts.path, details, lookup, sources.places);
    const std::optional<std::string> ownerName = facts.ownerApp ? facts.ownerApp->name : std::nullopt;

    const std::optional<NodeID> id = snapshot ? nodeOf(*snapshot, facts.path) : std::nullopt;
    if (id && snapshot->tree.flags(*id).contains(ScanNodeFlags::systemProtected)) systemRestricted = true;
    DiskNode item(facts.path, facts.name, facts.path);
    item.setIsDirectory(facts.kind != AgentSubject::Kind::file && facts.kind != AgentSubject::Kind::symlink);
    const SafetyVerdict protection = SafetyVerdict::of(item, capability ? &*capability : nullptr, systemRestricted);
    if (protection.isProtected()) {
        facts.isProtected = true;
        facts.protection = protection.kind;
        facts.protectedByBrackwyn = protection.kind == SafetyVerdict::Kind::brackwynProtected;
        facts.protectionReason =
            systemRestricted ? std::optional<std::string>("System protection") : capability->reason();
    }
    // Only the system's protection makes the item's category "protected";
    // a mount keeps it under the badge's own words ("Disk in Use").
    const bool systemProtects = protection.kind == SafetyVerdict::Kind::systemProtected;
    const bool keptByMount =
        protection.kind == SafetyVerdict::Kind::volumeMounted || protection.kind == SafetyVerdict::Kind::diskInUse;
    // Without a snapshot or a node the sheet ends here: it has no shares, children or rule
    // categories, and its size is the one from the details, or 0.
    if (!id) {
        facts.inScan = false;
        if (facts.isProtected) facts.label = SafetyLabel::protected_;
        facts.category = keptByMount ? std::string(protection.title())
                                     : ItemCategorizer::locationDescription(facts.path, facts.name, facts.kind,
                                                                            ownerName, std::nullopt, {},
                                                                            systemProtects, sources.places);
        return facts;
    }

    const ScanTree& tree = snapshot->tree;
    facts.sizeOnDisk = tree.effectiveSize(*id);
    facts.modified = dateOf(tree.modified(*id));
    // Zero means that no use was recorded; turned into a date it would read as 1970.
    if (tree.lastUse(*id) != 0) facts.lastUsedInside = dateOf(tree.lastUse(*id));
    const NodeID parent = tree.parent(*id);
    // The total is tested before dividing, and an item whose parent is not in the map gets no
    // share. 250 bytes in a parent of 1000 give 0.25.
    if (tree.inRange(parent) && tree.total(parent) >= 1)
        facts.shareOfParent = static_cast<double>(facts.sizeOnDisk) / static_cast<double>(tree.total(parent));
    if (snapshot->diskTotal && *snapshot->diskTotal >= 1)
        facts.shareOfDisk = static_cast<double>(facts.sizeOnDisk) / static_cast<double>(*snapshot->diskTotal);

    const LabelIndex labels(snapshot->report);
    const bool folder = tree.isFolder(*id);
    // Must run before the category is chosen at the end, because that step reads the kinds and the
    // project markers filled in here.
    if (folder) folderFacts(facts, *id, *snapshot, labels);
    LabelIndex::Verdict verdict = labels.label(facts.path);
    facts.categories = std::move(verdict.titles);
    facts.labelReason = std::move(verdict.reason);
    // Protection outranks whatever label the rules gave, while the categories and the reason from
    // the rules are kept beside it.
    facts.label = facts.isProtected ? SafetyLabel::protected_ : verdict.label;
    // The rules' "safe" stops at the person's own photos, films, music and
    // documents, as the badge does.
    if (facts.label == SafetyLabel::safe &&
        SafetyVerdict::of(item.setIsSafeToDelete(true), nullptr, false).kind != SafetyVerdict::Kind::safe)
        facts.label = SafetyLabel::review;
    if (folder) facts.insideCategories = labels.insideCategories(facts.path);
    // The first source that has an answer wins: the mount's title, then the first category from
    // the rules, then a description worked out from the location and contents.
    if (keptByMount)
        facts.category = std::string(protection.title());
    else if (!facts.categories.empty())
        facts.category = facts.categories.front();
    else
        facts.category = ItemCategorizer::locationDescription(facts.path, facts.name, facts.kind, ownerName,
                                                              folder ? facts.madeOf : std::nullopt,
                                                              facts.projectMarkers, systemProtects, sources.places);
    return facts;
}

}  // namespace brackwyn
