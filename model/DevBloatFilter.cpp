/*
 * Holds the fixed description of every highlight category in one table and answers lookups from
 * it. A category's case index is its row number, so title, subtitle, symbol, color and metadata
 * lookups go straight to the row, while reading a raw value searches the table. Each row names one
 * of a few metadata templates, and the full cleanup record is built from that template on request.
 * The table order and the case order must therefore agree, which is checked at compile time.
 */
#include "model/DevBloatFilter.h"

#include <string>

namespace brackwyn {

namespace {

// Many categories share the same cleanup wording and limits, so a row refers to one of these.
// Changing what metadataOf returns for a template changes every category that uses it.
enum class Template : std::uint8_t { projectArtifact, knownCache, pythonEnvironment, diagnosticLog, trash, storageAnalysis };

// The rows below are filled by position, so the order of these fields is part of the table's
// format. Swapping two of the text fields would still compile and would show the wrong text.
struct Row {
    DevBloatFilter filter;
    // The spelling that devBloatFilterFromRaw accepts. It has to be unique in the table, since the
    // search stops at the first match.
    std::string_view raw;
    std::string_view title;
    std::string_view subtitle;
    std::string_view symbol;
    // Channels from 0 to 1. There is no alpha here; color() adds an opaque one.
    double r, g, b;
    // A template rather than a finished CleanupRuleMetadata, whose strings and vectors could not
    // be kept in a constexpr table.
    Template metadata;
};

using T = Template;
using F = DevBloatFilter;

// One row per category, in case order. The dashes in subtitles are em dashes.
constexpr std::array<Row, devBloatFilterCount> kRows{{
    {F::nodeJS, "nodeJS", "Node.js", "Project node_modules and npm caches, restored by npm install", "shippingbox.fill", 0.30, 0.68, 0.36, T::projectArtifact},
    {F::xcode, "xcode", "Xcode", "DerivedData and device support, rebuilt by Xcode", "hammer.fill", 0.20, 0.52, 0.96, T::knownCache},
    {F::xcodeArchives, "xcodeArchives", "Xcode Archives", "Archived app builds \u2014 keep the ones you ship", "archivebox.circle.fill", 0.26, 0.46, 0.86, T::storageAnalysis},
    {F::simulators, "simulators", "Simulators", "Simulator devices and runtimes", "iphone.gen3", 0.36, 0.44, 0.90, T::storageAnalysis},
    {F::buildArtifacts, "buildArtifacts", "Build Output", "Build folders next to a project file, rebuilt on next build", "wrench.and.screwdriver.fill", 0.94, 0.56, 0.20, T::projectArtifact},
    {F::gradle, "gradle", "Gradle", "Gradle caches and build state, re-downloaded", "square.stack.3d.up.fill", 0.12, 0.55, 0.55, T::knownCache},
    {F::android, "android", "Android SDK & Emulators", "SDKs, system images and emulators", "iphone", 0.22, 0.66, 0.62, T::storageAnalysis},
    {F::appleDependencies, "appleDependencies", "Pods & Packages", "CocoaPods, SwiftPM and Carthage, re-fetched", "shippingbox.and.arrow.backward.fill", 0.86, 0.36, 0.30, T::knownCache},
    {F::python, "python", "Python Caches & Envs", "Virtualenvs, bytecode and pip caches", "chevron.left.forwardslash.chevron.right", 0.25, 0.47, 0.70, T::pythonEnvironment},
    {F::pythonInstalls, "pythonInstalls", "Python Installations", "Conda and pyenv installs \u2014 reinstall to restore", "chevron.left.forwardslash.chevron.right", 0.22, 0.40, 0.62, T::storageAnalysis},
    {F::rustGo, "rustGo", "Rust & Go", "Cargo registry and Go build and module caches", "gearshape.2.fill", 0.72, 0.42, 0.26, T::knownCache},
    {F::javaMaven, "javaMaven", "Java & PHP Caches", "Maven, Ivy, sbt and Composer caches", "cup.and.saucer.fill", 0.80, 0.30, 0.24, T::knownCache},
    {F::docker, "docker", "Docker", "Images, volumes and the Docker disk", "cube.fill", 0.16, 0.60, 0.86, T::storageAnalysis},
    {F::aiModels, "aiModels", "AI Models", "Local model weights \u2014 large", "brain.fill", 0.70, 0.38, 0.88, T::storageAnalysis},
    {F::editors, "editors", "Editors & IDEs", "Editor extensions, settings and caches", "curlybraces", 0.18, 0.48, 0.80, T::storageAnalysis},
    {F::browserCaches, "browserCaches", "Browser Caches", "Web caches, rebuilt as you browse", "safari.fill", 0.20, 0.58, 0.92, T::knownCache},
    {F::appCaches, "appCaches", "App Caches", "App caches, rebuilt on launch", "internaldrive.fill", 0.50, 0.52, 0.58, T::knownCache},
    {F::logs, "logs", "Logs & Reports", "Old logs and crash reports", "doc.text.fill", 0.55, 0.55, 0.40, T::diagnosticLog},
    {F::trash, "trash", "Trash", "Already deleted \u2014 empty the Trash to free it", "trash.fill", 0.62, 0.62, 0.66, T::trash},
    {F::videos, "videos", "Videos", "Your videos \u2014 review first", "video.fill", 0.60, 0.42, 0.92, T::storageAnalysis},
    {F::musicAudio, "musicAudio", "Music & Audio", "Songs, recordings and audio files", "music.note", 0.92, 0.36, 0.50, T::storageAnalysis},
    {F::photos, "photos", "Large Photos & RAW", "RAW photos and images over 10 MB", "camera.fill", 0.95, 0.62, 0.22, T::storageAnalysis},
    {F::photosLibrary, "photosLibrary", "Photos Library", "Your Photos library", "photo.stack.fill", 0.96, 0.44, 0.36, T::storageAnalysis},
    {F::musicTVLibraries, "musicTVLibraries", "Music, TV & Podcasts", "Music, TV and Podcasts libraries and downloads", "play.square.stack.fill", 0.90, 0.30, 0.42, T::storageAnalysis},
    {F::creativeProjects, "creativeProjects", "Video & Audio Projects", "iMovie, Final Cut, Logic, GarageBand and Premiere projects", "film.stack.fill", 0.52, 0.36, 0.86, T::storageAnalysis},
    {F::soundLibraries, "soundLibraries", "Sound Libraries", "GarageBand and Logic loops and instruments", "pianokeys", 0.44, 0.40, 0.82, T::storageAnalysis},
    {F::screenshots, "screenshots", "Screenshots", "Screenshots and screen recordings", "camera.viewfinder", 0.36, 0.60, 0.70, T::storageAnalysis},
    {F::meetingRecordings, "meetingRecordings", "Meeting Recordings", "Zoom recordings", "video.bubble.fill", 0.30, 0.56, 0.92, T::storageAnalysis},
    {F::downloads, "downloads", "Downloads", "Everything in your Downloads folder", "arrow.down.circle.fill", 0.25, 0.56, 0.94, T::storageAnalysis},
    {F::diskImages, "diskImages", "Installers & Disk Images", "Installers and disk images you may not need", "opticaldiscdrive.fill", 0.58, 0.58, 0.64, T::storageAnalysis},
    {F::archives, "archives", "Archives", "Compressed files \u2014 review", "archivebox.fill", 0.76, 0.55, 0.28, T::storageAnalysis},
    {F::pdfs, "pdfs", "PDFs", "PDF documents", "doc.richtext.fill", 0.88, 0.30, 0.28, T::storageAnalysis},
    {F::officeDocuments, "officeDocuments", "Office Documents", "Word, Excel, PowerPoint, OpenDocument, RTF and CSV files", "doc.text.image.fill", 0.24, 0.52, 0.86, T::storageAnalysis},
    {F::ebooks, "ebooks", "eBooks & Comics", "EPUB, Kindle and comic files", "book.fill", 0.70, 0.50, 0.30, T::storageAnalysis},
    {F::icloudDrive, "icloudDrive", "iCloud Drive (on this computer)", "Downloaded iCloud Drive files", "icloud.fill", 0.34, 0.62, 0.96, T::storageAnalysis},
    {F::largeFiles, "largeFiles", "Large Files (1 GB+)", "Any single file of 1 GB or more", "externaldrive.fill", 0.84, 0.40, 0.30, T::storageAnalysis},
    {F::oldLargeFiles, "oldLargeFiles", "Old Large Files", "Files over 200 MB not changed for a year", "clock.badge.exclamationmark.fill", 0.66, 0.48, 0.36, T::storageAnalysis},
    {F::iosBackups, "iosBackups", "iPhone & iPad Backups", "Backups of iPhones and iPads", "iphone.and.arrow.forward", 0.40, 0.40, 0.46, T::storageAnalysis},
    {F::iosFiles, "iosFiles", "iPhone & iPad Software", "Saved iOS updates (.ipsw) and app files (.ipa)", "arrow.down.app.fill", 0.46, 0.46, 0.54, T::storageAnalysis},
    {F::virtualMachines, "virtualMachines", "Virtual Machines", "VM disks \u2014 often huge", "desktopcomputer", 0.84, 0.26, 0.34, T::storageAnalysis},
    {F::mail, "mail", "Mail", "Downloaded mail and attachments", "envelope.fill", 0.28, 0.56, 0.94, T::storageAnalysis},
    {F::messages, "messages", "Message Attachments", "Attachments kept in a Messages folder", "message.fill", 0.30, 0.74, 0.40, T::storageAnalysis},
    {F::chatMedia, "chatMedia", "Chat App Media", "WhatsApp, Telegram, Slack, Discord, Teams and Signal data", "bubble.left.and.bubble.right.fill", 0.24, 0.70, 0.48, T::storageAnalysis},
    {F::games, "games", "Games", "Steam, Epic and Battle.net games", "gamecontroller.fill", 0.66, 0.36, 0.80, T::storageAnalysis},
}};

// Compares each row's case index with its position. Two swapped rows fail here, and so does a row
// forgotten at the end: its place is filled with a zero-valued filter, whose index is not that
// position.
constexpr bool rowsInCaseOrder()
{
    for (int i = 0; i < devBloatFilterCount; ++i)
        if (caseIndex(kRows[static_cast<std::size_t>(i)].filter) != i) return false;
    return true;
}
// Without this check a misplaced row would compile, and row() would silently hand out another
// category's texts and cleanup tier.
static_assert(rowsInCaseOrder(), "the category table follows the case order");

// Indexes without a range check, so the filter has to be a listed case. An integer from elsewhere
// should go through devBloatFilterAt first. The reference points into the static table and stays
// valid.
const Row& row(DevBloatFilter filter) { return kRows[static_cast<std::size_t>(caseIndex(filter))]; }

// Builds a new record on each call, filled by position: role, tier, confidence, deletion unit,
// minimum age in days, personal-content veto, evidence, risks, action. The number and the flag in
// the middle are easily mixed up when a template is edited.
CleanupRuleMetadata metadataOf(Template t)
{
    switch (t) {
    // Differs from knownCache in the veto as well as the texts: matches are withheld where the
    // folder holds the person's own files. Both templates satisfy isSafeReclaimable, which does
    // not look at the veto, so callers have to consider that flag separately.
    case Template::projectArtifact:
        return {CleanupDataRole::regenerable, CleanupTier::a, CleanupConfidence::high, CleanupDeletionUnit::directory, 0, true,
                {"Matched a known project artifact with its project marker."},
                {"Project output may contain files you added manually."},
                "Review, then move to Trash"};
    case Template::knownCache:
        return {CleanupDataRole::regenerable, CleanupTier::a, CleanupConfidence::high, CleanupDeletionUnit::directory, 0, false,
                {"Matched a known cache or generated-data location."},
                {"The owning app or tool may need to rebuild or download this data."},
                "Review, then move to Trash"};
    case Template::pythonEnvironment:
        return {CleanupDataRole::regenerable, CleanupTier::a, CleanupConfidence::high, CleanupDeletionUnit::directory, 0, true,
                {"Matched a Python cache or environment location."},
                {"An environment may need to be recreated."},
                "Review, then move to Trash"};
    // The only template with a minimum age, and the only tier A one that removes single files
    // instead of folders. The 30 is repeated in the evidence text, so the two have to be changed
    // together.
    case Template::diagnosticLog:
        return {CleanupDataRole::disposableEphemeral, CleanupTier::a, CleanupConfidence::high, CleanupDeletionUnit::file, 30, false,
                {"Diagnostic file is older than the 30-day retention threshold."},
                {"Older logs may still help diagnose a past issue."},
                "Review, then move to Trash"};
    // High confidence does not make this reclaimable: both the tier and the userData role fail
    // isSafeReclaimable, which keeps these items out of that group.
    case Template::trash:
        return {CleanupDataRole::userData, CleanupTier::never, CleanupConfidence::high, CleanupDeletionUnit::directory, 0, false,
                {"Items are already in Trash."},
                {"Emptying Trash is permanent and does not belong in the safe-reclaimable total."},
                "Review Trash separately"};
    // Leaves the switch for the record below, which also serves any value outside the enumeration.
    // An unhandled template thus gets tier C with low confidence, not a tier that is offered for
    // cleanup.
    case Template::storageAnalysis:
        break;
    }
    return {CleanupDataRole::userData, CleanupTier::c, CleanupConfidence::low, CleanupDeletionUnit::file, 0, false,
            {"Matched a storage-analysis category."},
            {"This may contain personal or irreplaceable data."},
            "Keep or review manually"};
}

}  // namespace

const std::array<DevBloatFilter, devBloatFilterCount>& allDevBloatFilters()
{
    // Filled at compile time and static, so the returned reference stays valid for the whole run
    // and repeated calls cost nothing.
    static constexpr std::array<DevBloatFilter, devBloatFilterCount> all = [] {
        std::array<DevBloatFilter, devBloatFilterCount> a{};
        // Relies on the cases being numbered from 0 without gaps; an explicit value given to one
        // case would break this list and devBloatFilterAt.
        for (int i = 0; i < devBloatFilterCount; ++i) a[static_cast<std::size_t>(i)] = static_cast<DevBloatFilter>(i);
        return a;
    }();
    return all;
}

std::optional<DevBloatFilter> devBloatFilterAt(int index)
{
    // Both ends are checked before the cast, so -1 and devBloatFilterCount give nothing, and a
    // result can be passed on to the row lookups.
    if (index < 0 || index >= devBloatFilterCount) return std::nullopt;
    return static_cast<DevBloatFilter>(index);
}

std::string_view rawValue(DevBloatFilter filter) { return row(filter).raw; }

std::optional<DevBloatFilter> devBloatFilterFromRaw(std::string_view raw)
{
    // An exact, case-sensitive search: "nodeJS" is found, while "nodejs" and the title "Node.js"
    // are not.
    for (const Row& r : kRows)
        if (r.raw == raw) return r.filter;
    return std::nullopt;
}

std::string_view title(DevBloatFilter filter)
{
    return row(filter).title;
}

std::string_view subtitle(DevBloatFilter filter)
{
    return row(filter).subtitle;
}

// Not unique to a category: python and pythonInstalls share a symbol and differ in color and
// texts.
std::string_view systemImage(DevBloatFilter filter) { return row(filter).symbol; }

Rgba color(DevBloatFilter filter)
{
    const Row& r = row(filter);
    return {r.r, r.g, r.b, 1};
}

// For example, gradle leads to knownCache and so to tier A, while docker leads to storageAnalysis
// and tier C. The record belongs to the caller, who may change it without affecting the table.
CleanupRuleMetadata cleanupMetadata(DevBloatFilter filter) { return metadataOf(row(filter).metadata); }

// Matches the whole name, ignoring ASCII case. The list is not the one in DependencyFolders: the
// two share only node_modules, so a new name may have to be considered for each.
bool isPackageCacheFolderName(std::string_view name)
{
    static constexpr std::array<std::string_view, 4> names{"node_modules", ".npm", ".pnpm-store", "pnpm"};
    for (const std::string_view candidate : names) {
        // Equal length is required first, which keeps candidate[i] in range below and rules out
        // mere prefixes: "pnpm-old" does not match "pnpm".
        if (candidate.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            auto c = static_cast<unsigned char>(name[i]);
            // Setting bit 0x20 turns 'N' (0x4E) into 'n' (0x6E). The range test matters: without
            // it '_' (0x5F) would become 0x7F and node_modules would never match. Bytes outside A
            // to Z are compared unchanged.
            if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c | 0x20);
            same = c == static_cast<unsigned char>(candidate[i]);
        }
        if (same) return true;
    }
    return false;
}

}  // namespace brackwyn
