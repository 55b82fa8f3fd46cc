/*
 * Holds the fixed tables and masks of the highlight walk and turns its tally into a report.
 * buildReport hands the tree, index, clock and places to KeptHighlightReport, which does the
 * walking. assembleReport folds a finished HighlightTally into one statistic for each category and
 * runs the candidate analysis over them. The extension sets and the two metadata masks are
 * function-local statics, built on first call and then shared read-only. Cancellation comes out as
 * no report, which buildReport turns into the empty one.
 */
#include "rules/HighlightIndexer.h"

#include "config/AppConfig.h"
#include "config/Log.h"
#include "platform/ProtectedPlaces.h"
#include "platform/Saturating.h"
#include "rules/CleanupEligibility.h"
#include "rules/KeptHighlightReport.h"

#include <bit>
#include <initializer_list>

namespace brackwyn::HighlightIndexer {

namespace {

using Names = std::initializer_list<std::string_view>;

// The set copies the hashes into its own slots, so the temporary list may end with this statement.
FoldedHashSet hashSetOf(Names texts) { return FoldedHashSet(foldedNameHashes(texts)); }

}  // namespace

const FoldedHashSet& personalExtensionHashes()
{
    // Entries carry no dot, since nameExtension returns only the bytes after the last one:
    // "Clip.MP4" is looked up as "MP4", which folds to the hash of "mp4".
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
    // The metadata is read once, so a category's veto flag is fixed from the first call on.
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

// The lowest bit wins when a mask holds several categories: bits 16 and 30 together give 16, which
// is above 14 and within 18, so system. The ranges rest on the case indexes of DevBloatFilter, so
// inserting or moving a case shifts what they cover.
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
    // Ends the interval on every return path. It is declared after the optional it refers to, so
    // it is destroyed first, while that optional still exists.
    struct EndInterval {
        std::optional<SignpostInterval>& interval;
        ~EndInterval()
        {
            if (interval) Signposts::endInterval("Highlight Report Index", interval);
        }
    } endInterval{interval};

    if (tree.isEmpty()) return HighlightReport::empty();
    std::optional<HighlightReport> report =
        KeptHighlightReport::pass(tree, rootPath, {&index, &clock, places}, std::move(stop), canOffer);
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
            // A pair's bytes may sit in either direction of the matrix, so both cells are added:
            // 100 bytes newly matched by 3 and 5 are stored at (3, 5) only, yet both categories
            // then list 100 shared with the other.
            const std::int64_t shared = tally.overlap(c, d) + tally.overlap(d, c);
            if (shared > 0) stat.overlaps.emplace(static_cast<DevBloatFilter>(d), shared);
        }
        stats.emplace(filter, std::move(stat));
    }

    // Must run before the moves below, because it reads the stats, review candidates and vetoed
    // roots that the report then takes over.
    std::optional<CleanupCandidateAnalysis> analysis =
        CleanupEligibilityEvaluator::buildAnalysis(stats, tally.reviewCandidates, vetoedRoots, isCancelled, clock,
                                                   places, canOffer);
    if (!analysis) return std::nullopt;

    // Copied out first: the evaluation order of constructor arguments is not fixed, so a read
    // beside the move of the analysis could come too late.
    const std::int64_t reclaimable = analysis->tierABytes;
    return HighlightReport(std::move(stats), tally.uniqueBytes, reclaimable, std::move(tally.reviewCandidates),
                           std::move(vetoedRoots), std::move(*analysis));
}

}  // namespace brackwyn::HighlightIndexer
