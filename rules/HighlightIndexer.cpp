#include "rules/HighlightIndexer.h"

#include "config/AppConfig.h"
#include "config/Log.h"
#include "platform/ProtectedPlaces.h"
#include "platform/Saturating.h"
#include "rules/CleanupEligibility.h"
#include "rules/TextFold.h"
#include "rules/TreeBox.h"

#include <bit>
#include <chrono>
#include <initializer_list>

namespace brackwyn::HighlightIndexer {

namespace {

using Names = std::initializer_list<std::string_view>;

FoldedHashSet hashSetOf(Names texts) { return FoldedHashSet(foldedNameHashes(texts)); }

constexpr int kPollInterval = 128;
constexpr std::uint8_t kFlagNotEntered = 0x01;
constexpr std::uint8_t kFlagUnreadable = 0x10;
constexpr std::uint8_t kFlagPersonalRead = 0x20;
constexpr std::uint8_t kFlagSystemProtected = 0x80;

Date dateOf(std::uint32_t seconds) { return Date(std::chrono::seconds(seconds)); }

double secondsOf(Date date)
{
    return std::chrono::duration_cast<std::chrono::duration<double>>(date.time_since_epoch()).count();
}

// Whether one component of the path, lower-cased, is "downloads".
bool hasDownloadsComponent(std::string_view path)
{
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end - start == 9) {
            bool same = true;
            for (std::size_t i = 0; i < 9 && same; ++i) {
                auto b = static_cast<unsigned char>(path[start + i]);
                if (b >= 'A' && b <= 'Z') b |= 0x20;
                same = b == static_cast<unsigned char>("downloads"[i]);
            }
            if (same) return true;
        }
        start = end + 1;
    }
    return false;
}

// A veto root met on the way down; entries link to the one above them.
struct VetoRoot {
    std::string path;
    CategoryMask mask = 0;
    std::int32_t outer = -1;
    // Merged into the vetoed roots already, and so is every entry above it.
    bool merged = false;
};

class Walk {
public:
    Walk(const ScanTree& tree, std::string rootPath, const HighlightRuleIndex& index, const platform::Clock& clock,
         const CleanupEligibilityEvaluator::Places& places)
        : tree_(tree),
          cols_(tree.columns()),
          box_(tree, std::move(rootPath)),
          index_(index),
          clock_(clock),
          places_(places),
          nodeCount_(tree.nodeCount()),
          rootIsSlash_(box_.rootPath() == "/"),
          packageHashes_(foldedNameHashes(DiskNode::packageExtensions)),
          vetoMask_(vetoCategoryMask()),
          safeMask_(safeReclaimableMask())
    {
        for (int c = 0; c < HighlightTally::categories; ++c)
            safeCategory_[static_cast<std::size_t>(c)] = ((safeMask_ >> c) & 1) != 0;
    }

    // False when stopped.
    bool run(const std::stop_token& stop)
    {
        // The root itself is never tested; its children start the walk.
        pushChildren(rootID, Frame{noneID, rootID, noneID, 1, 0, -1});
        std::uint64_t pops = 0;
        while (!stack_.empty()) {
            const Frame frame = stack_.back();
            stack_.pop_back();
            if (++pops % kPollInterval == 0 && stop.stop_requested()) return false;
            evaluate(frame);
        }
        return true;
    }

    HighlightTally& tally() { return tally_; }
    HighlightReport::VetoedRoots& vetoedRoots() { return vetoed_; }

private:
    void pushChildren(NodeID id, const Frame& childTemplate)
    {
        std::int64_t steps = 0;
        for (NodeID c = cols_.firstChild[static_cast<std::size_t>(id)]; c != noneID && steps < nodeCount_; ++steps) {
            if (c < 0 || c >= nodeCount_) break;
            if (cols_.type[static_cast<std::size_t>(c)] != ScanNodeType::removed) {
                Frame child = childTemplate;
                child.node = c;
                stack_.push_back(child);
            }
            c = cols_.nextSibling[static_cast<std::size_t>(c)];
        }
    }

    void evaluate(const Frame& frame)
    {
        const NodeID id = frame.node;
        const auto row = static_cast<std::size_t>(id);
        const std::uint8_t type = cols_.type[row];
        const std::uint8_t flags = cols_.flags[row];
        const bool folder = type == ScanNodeType::folder || type == ScanNodeType::mountPoint;
        const std::int64_t size = folder ? cols_.total(id) : cols_.rawSize[row];

        const std::uint32_t start = cols_.nameOffset[row];
        const std::uint32_t end = cols_.nameOffset[row + 1];
        if (end < start || end > cols_.nameBytes.size()) return;  // with its subtree
        const std::string_view name = tree_.nameView(id, scratch_);

        const std::string_view ext = nameExtension(name);
        const bool hasExt = !ext.empty();
        const std::uint64_t extHash = hasExt ? foldedNameHash(ext) : 0;

        if (frame.depth == 1 && rootIsSlash_) {
            lowercaseInto(lowered_, name);
            if (systemRootNames().contains(lowered_)) return;
        }

        const bool candidate = index_.nameHashes.contains(foldedNameHash(name)) ||
                               (hasExt && index_.extensionHashes.contains(extHash)) ||
                               (!folder && size >= index_.minimumSizeTrigger);
        CategoryMask mask = 0;
        if (candidate) {
            lowercaseInto(info_.name, name);
            info_.ext.assign(nameExtension(info_.name));
            info_.isDirectory = folder;
            info_.size = size;
            info_.modified = cols_.modified[row];
            info_.kind = cols_.kind[row];
            mask = treeMatchMask(info_, box_, id, frame.parent, frame.grandparent, index_, clock_);
        }

        path_.reset();
        std::int32_t vetoRoots = frame.activeVetoRoots;
        const CategoryMask veto = mask & vetoMask_ & ~frame.activeMask;
        if (veto != 0 && folder) {
            vetoList_.push_back(VetoRoot{pathOf(id), veto, vetoRoots, false});
            vetoRoots = static_cast<std::int32_t>(vetoList_.size() - 1);
        }

        const CategoryMask fresh = mask & ~frame.activeMask;
        if (fresh != 0) record(id, name, folder, size, flags, fresh, frame.activeMask);

        if (candidate && type == ScanNodeType::file && hasExt) considerIncompleteDownload(id, name, size, flags, mask, extHash);

        if (vetoRoots >= 0 && !vetoList_[static_cast<std::size_t>(vetoRoots)].merged &&
            isPersonalContent(folder, hasExt, extHash, flags, mask)) {
            for (std::int32_t e = vetoRoots; e >= 0 && !vetoList_[static_cast<std::size_t>(e)].merged;) {
                VetoRoot& root = vetoList_[static_cast<std::size_t>(e)];
                vetoed_[root.path] |= root.mask;
                root.merged = true;
                e = root.outer;
            }
        }

        // What lies in a Trash belongs to the Trash row alone: no other
        // category lists or counts it (emptying the Trash is what frees it).
        if ((flags & kFlagNotEntered) == 0 && folder && !(hasExt && packageHashes_.contains(extHash)) &&
            (mask & trashMask_) == 0 && cols_.firstChild[row] != noneID) {
            pushChildren(id, Frame{noneID, id, frame.parent, frame.depth + 1, frame.activeMask | mask, vetoRoots});
        }
    }

    bool isPersonalContent(bool folder, bool hasExt, std::uint64_t extHash, std::uint8_t flags, CategoryMask mask) const
    {
        const bool otherMatch = (mask & ~vetoMask_) != 0;
        const bool personalExt = hasExt && personalExtensionHashes().contains(extHash);
        if (personalExt) return true;
        if ((flags & (kFlagUnreadable | kFlagPersonalRead)) != 0) return true;
        if (folder) return otherMatch;
        if (!hasExt) return true;
        if (buildOutputExtensionHashes().contains(extHash)) return otherMatch;
        return true;  // an extension in neither list
    }

    const std::string& pathOf(NodeID id)
    {
        if (!path_) path_ = box_.path(id);
        return *path_;
    }

    void record(NodeID id, std::string_view name, bool folder, std::int64_t size, std::uint8_t flags,
                CategoryMask fresh, CategoryMask active)
    {
        const std::string& path = pathOf(id);
        const auto row = static_cast<std::size_t>(id);
        const bool systemProtected = (flags & kFlagSystemProtected) != 0;
        DiskNode node(path, name, path);
        node.setSize(size)
            .setSizeIsKnown(true)
            .setCategory(storageCategory(fresh))
            .setIsDirectory(folder)
            // The item's own dates, so that age rules (logs older than 30
            // days) and age groups judge the item, not the moment of the pass.
            .setModifiedDate(dateOf(cols_.modified[row]))
            .setAccessedDate(dateOf(cols_.accessed[row]))
            .setIsSafeToDelete((fresh & safeMask_) != 0)
            .setIsSIPProtected(systemProtected);

        // Sizes a damaged or hostile file system reports can add up past
        // the 64-bit range: the sums stop at its end.
        auto add = [size](std::int64_t& sum) { sum = platform::saturatingAdd(sum, size); };
        if (active == 0) add(tally_.uniqueBytes);
        for (CategoryMask k = fresh; k != 0; k &= k - 1) {
            const int c = std::countr_zero(k);
            const auto ci = static_cast<std::size_t>(c);
            tally_.matches[ci].push_back(node);
            add(tally_.bytes[ci]);
            if (!systemProtected && safeCategory_[ci]) add(tally_.reclaimableBytes[ci]);
            for (CategoryMask a = active; a != 0; a &= a - 1) add(tally_.overlap(c, std::countr_zero(a)));
            for (CategoryMask d = k & (k - 1); d != 0; d &= d - 1) add(tally_.overlap(c, std::countr_zero(d)));
        }
    }

    void considerIncompleteDownload(NodeID id, std::string_view name, std::int64_t size, std::uint8_t flags,
                                    CategoryMask mask, std::uint64_t extHash)
    {
        if (!incompleteDownloadExtensionHashes().contains(extHash)) return;
        const auto row = static_cast<std::size_t>(id);
        const std::uint32_t modified = cols_.modified[row];
        if (secondsOf(clock_.now()) - static_cast<double>(modified) < 604800.0) return;
        const std::string& path = pathOf(id);
        if (!hasDownloadsComponent(path)) return;
        if ((flags & (kFlagUnreadable | kFlagPersonalRead | kFlagSystemProtected)) != 0 || size <= 0) return;
        if (CleanupEligibilityEvaluator::containsPersonalContent(path, places_) ||
            CleanupEligibilityEvaluator::isInsideProtectedRoot(path, places_))
            return;

        DiskNode node(path, name, path);
        node.setSize(size)
            .setSizeIsKnown(true)
            .setCategory(storageCategory(mask))
            .setIsDirectory(false)
            .setModifiedDate(dateOf(modified))
            .setAccessedDate(dateOf(cols_.accessed[row]))
            .setIsSafeToDelete(false)
            .setIsSIPProtected(false);
        CleanupRuleMetadata metadata{CleanupDataRole::verifiablyRedownloadable,
                                     CleanupTier::b,
                                     CleanupConfidence::medium,
                                     CleanupDeletionUnit::file,
                                     7,
                                     false,
                                     {"The file has an incomplete-download extension and is at least seven days old."},
                                     {"Confirm it is no longer downloading and that you do not need the partial data."},
                                     "Review before moving to Trash"};
        tally_.reviewCandidates.push_back(FreeUpCandidate{std::move(node), DevBloatFilter::downloads, std::move(metadata)});
    }

    const ScanTree& tree_;
    const ScanTreeStorage& cols_;
    TreeBox box_;
    const HighlightRuleIndex& index_;
    const platform::Clock& clock_;
    const CleanupEligibilityEvaluator::Places& places_;
    const std::int64_t nodeCount_;
    const bool rootIsSlash_;
    const FoldedHashSet packageHashes_;
    const CategoryMask vetoMask_;
    const CategoryMask safeMask_;
    const CategoryMask trashMask_ = CategoryMask{1} << caseIndex(DevBloatFilter::trash);
    std::array<bool, HighlightTally::categories> safeCategory_{};

    std::vector<Frame> stack_;
    std::vector<VetoRoot> vetoList_;
    HighlightTally tally_;
    HighlightReport::VetoedRoots vetoed_;

    // Reused per node, so that the walk allocates nothing for nodes that no
    // rule is about.
    std::string scratch_;
    std::string lowered_;
    HighlightNodeInfo info_;
    std::optional<std::string> path_;
};

}  // namespace

const FoldedHashSet& personalExtensionHashes()
{
    static const FoldedHashSet set = hashSetOf({
        // video
        "mp4", "mov", "m4v", "avi", "mkv", "webm", "mpg", "mpeg", "wmv", "flv", "3gp", "mts", "m2ts", "vob", "ogv", "mxf",
        // audio
        "mp3", "m4a", "aac", "wav", "aiff", "aif", "flac", "alac", "ogg", "opus", "wma", "caf",
        // camera raw
        "cr2", "cr3", "nef", "nrw", "arw", "srf", "dng", "raf", "orf", "rw2", "pef", "srw", "x3f", "3fr", "iiq", "raw",
        // images
        "jpg", "jpeg", "png", "heic", "heif", "tif", "tiff", "gif", "bmp", "webp", "psd",
        // documents and books
        "pdf", "doc", "docx", "docm", "dot", "dotx", "rtf", "txt", "md", "csv", "tsv", "xls", "xlsx", "xlsm", "xlsb",
        "ppt", "pptx", "pptm", "pages", "numbers", "key", "odt", "ods", "odp", "epub", "mobi", "azw", "azw3", "ibooks",
        "cbz", "cbr",
    });
    return set;
}

const FoldedHashSet& buildOutputExtensionHashes()
{
    static const FoldedHashSet set = hashSetOf({
        "js", "mjs", "cjs", "ts", "tsx", "jsx", "map", "css", "scss", "sass", "less", "html", "htm", "wasm", "json",
        "xml", "plist", "strings", "storyboardc", "car", "swiftmodule", "swiftdoc", "swiftinterface", "pcm", "bc", "air",
        "metallib", "o", "a", "so", "dylib", "class", "jar", "war", "apk", "aab", "dex", "pyc", "pyo", "cfg", "lock",
        "bin", "dat", "chunk", "bundle",
    });
    return set;
}

const FoldedHashSet& incompleteDownloadExtensionHashes()
{
    static const FoldedHashSet set = hashSetOf({"crdownload", "download", "part", "partial"});
    return set;
}

const std::unordered_set<std::string>& systemRootNames() { return platform::ProtectedPlaces::systemRootNames(); }

CategoryMask vetoCategoryMask()
{
    static const CategoryMask mask = [] {
        CategoryMask m = 0;
        for (const DevBloatFilter filter : allDevBloatFilters())
            if (cleanupMetadata(filter).vetoOnPersonalContent) m |= categoryBit(filter);
        return m;
    }();
    return mask;
}

CategoryMask safeReclaimableMask()
{
    static const CategoryMask mask = [] {
        CategoryMask m = 0;
        for (const DevBloatFilter filter : allDevBloatFilters())
            if (cleanupMetadata(filter).isSafeReclaimable()) m |= categoryBit(filter);
        return m;
    }();
    return mask;
}

StorageCategory storageCategory(CategoryMask mask)
{
    if (mask == 0) return StorageCategory::other;
    const int lowest = std::countr_zero(mask);
    if (lowest <= 14) return StorageCategory::developer;
    if (lowest <= 18) return StorageCategory::system;
    if (lowest <= 27) return StorageCategory::media;
    if (lowest <= 36) return StorageCategory::documents;
    if (lowest <= 43) return StorageCategory::apps;
    return StorageCategory::other;
}

HighlightReport buildReport(const ScanTree& tree, std::string_view rootPath, const HighlightRuleIndex& index,
                            std::stop_token stop, const platform::Clock& clock,
                            const CleanupEligibilityEvaluator::Places& places,
                            const CleanupEligibilityEvaluator::OfferCheck& canOffer)
{
    std::optional<SignpostInterval> interval;
    if (AppConfig::shared().signpostsEnabled) interval = Signposts::beginInterval("Highlight Report Index");
    struct EndInterval {
        std::optional<SignpostInterval>& interval;
        ~EndInterval()
        {
            if (interval) Signposts::endInterval("Highlight Report Index", interval);
        }
    } endInterval{interval};

    if (tree.isEmpty()) return HighlightReport::empty();

    Walk walk(tree, ScanTree::normalizePath(rootPath), index, clock, places);
    if (!walk.run(stop) || stop.stop_requested()) return HighlightReport::empty();

    std::optional<HighlightReport> report = assembleReport(
        std::move(walk.tally()), std::move(walk.vetoedRoots()), [&stop] { return stop.stop_requested(); }, clock,
        places, canOffer);
    if (!report) return HighlightReport::empty();
    return std::move(*report);
}

std::optional<HighlightReport> assembleReport(HighlightTally tally, HighlightReport::VetoedRoots vetoedRoots,
                                              const std::function<bool()>& isCancelled, const platform::Clock& clock,
                                              const CleanupEligibilityEvaluator::Places& places,
                                              const CleanupEligibilityEvaluator::OfferCheck& canOffer)
{
    HighlightReport::Stats stats;
    for (const DevBloatFilter filter : allDevBloatFilters()) {
        const int c = caseIndex(filter);
        const auto ci = static_cast<std::size_t>(c);
        HighlightStat stat;
        stat.matches = std::move(tally.matches[ci]);
        stat.bytes = tally.bytes[ci];
        stat.reclaimableBytes = tally.reclaimableBytes[ci];
        for (int d = 0; d < HighlightTally::categories; ++d) {
            if (d == c) continue;
            const std::int64_t shared = tally.overlap(c, d) + tally.overlap(d, c);
            if (shared > 0) stat.overlaps.emplace(static_cast<DevBloatFilter>(d), shared);
        }
        stats.emplace(filter, std::move(stat));
    }

    std::optional<CleanupCandidateAnalysis> analysis =
        CleanupEligibilityEvaluator::buildAnalysis(stats, tally.reviewCandidates, vetoedRoots, isCancelled, clock,
                                                   places, canOffer);
    if (!analysis) return std::nullopt;

    const std::int64_t reclaimable = analysis->tierABytes;
    return HighlightReport(std::move(stats), tally.uniqueBytes, reclaimable, std::move(tally.reviewCandidates),
                           std::move(vetoedRoots), std::move(*analysis));
}

}  // namespace brackwyn::HighlightIndexer
