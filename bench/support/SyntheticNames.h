/*
 * Builds a made-up folder tree from the word, accent and extension tables below. One generator
 * with a fixed seed runs through every step, so each draw depends on the draws before it: adding
 * or reordering a draw, or editing a table, can change the names that follow. syntheticStore sums
 * the extension weights, queues a few top folders, then fills folder after folder with names from
 * makeName until the node count is reached. Totals are computed last, before the tree moves into
 * the store.
 */
#pragma once

// The synthetic scan the search benchmarks share: N names (mean 20-25
// bytes, 5% non-ASCII, a realistic extension mix, folders 8-12 deep) under
// /home/bench, the same names for the same N on every run.

#include "scan/tree/ScanStore.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace brackwyn::bench {

// Read once per run, so ages are consistent within it, but absolute modification times differ
// between runs while names and sizes do not.
inline const std::uint32_t kNow = static_cast<std::uint32_t>(
    std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());

// Every word must start with a lower-case ASCII letter, because makeName capitalises by
// subtracting 32. A word listed twice, such as "token", is drawn twice as often.
inline const char* const kWords[] = {
    "alpha", "harbor", "meadow", "report", "invoice", "summer", "photo", "draft", "final", "backup", "config",
    "index", "main", "util", "test", "sheet", "module", "render", "layout", "theme", "icon", "banner", "budget",
    "notes", "letter", "resume", "travel", "family", "garden", "recipe", "music", "track", "album", "video", "clip",
    "scene", "frame", "model", "train", "data", "table", "chart", "graph", "client", "server", "router", "cache",
    "queue", "stream", "socket", "buffer", "parser", "lexer", "token", "engine", "physics", "shader", "texture",
    "sprite", "level", "player", "enemy", "weapon", "armor", "quest", "story", "chapter", "novel", "poem", "essay",
    "thesis", "paper", "review", "minutes", "agenda", "contract", "receipt", "ticket", "booking", "flight", "hotel",
    "beach", "mountain", "river", "forest", "winter", "spring", "autumn", "monday", "friday", "weekly", "daily",
    "monthly", "annual", "quarter", "sales", "market", "growth", "plan", "roadmap", "vision", "mission", "goal",
    "task", "issue", "patch", "release", "build", "deploy", "docker", "kernel", "driver", "device", "sensor",
    "camera", "screen", "window", "button", "slider", "dialog", "menu", "toolbar", "sidebar", "footer", "header",
    "styles", "script", "bundle", "vendor", "package", "library", "helper", "common", "shared", "public", "private",
    "secret", "token", "wallet", "ledger", "account", "profile", "avatar", "gallery", "wedding", "birthday", "party",
    "dinner", "lunch", "coffee", "kitchen", "bedroom", "office", "studio", "session", "sample", "loop", "drum",
    "bass", "vocal", "guitar", "piano", "synth", "mixdown", "master", "stems", "export", "import", "archive",
    "old", "new", "copy", "temp", "scratch", "inbox", "outbox", "sent", "spam", "trash", "misc", "stuff",
    "things", "random", "project", "client", "design", "mockup", "wireframe", "sketch", "logo", "brand", "poster",
    "flyer", "brochure", "catalog", "price", "quote", "order", "shipping", "return", "refund", "support", "help",
    "manual", "guide", "tutorial", "lesson", "course", "exam", "grade", "school", "college", "campus", "library",
    "research", "survey", "result", "figure", "appendix", "draft", "version", "revision", "update", "patchnote"};
inline constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);
// Two literals are split because a hex escape takes in every hex digit after it: unsplit, \xBC
// would swallow the "be" of "ber". The accented e occurs both as one code point and, in "Cafe", as
// a letter plus combining accent. makeName draws with a fixed % 8, so a shorter list would be read
// past its end.
inline const char* const kNonAscii[] = {"caf\xC3\xA9", "\xC3\xBC" "ber", "stra\xC3\x9F" "e", "\xE6\x97\xA5\xE6\x9C\xAC",
                                 "r\xC3\xA9sum\xC3\xA9", "Cafe\xCC\x81", "\xC3\x85ngstr\xC3\xB6m", "na\xC3\xAFve"};

struct Ext {
    const char* ext;
    int weight;
};
// The weights add up to 100, so each reads as a percentage; only proportions matter, since the
// total is summed at run time.
inline const Ext kExtensions[] = {{".jpg", 14}, {".png", 9},  {".pdf", 6},   {".txt", 6},  {".js", 9},  {".ts", 4},
                           {".py", 5},   {".h", 4},    {".cpp", 4},   {".json", 6}, {".md", 4},  {".html", 2},
                           {".css", 2},  {".mp3", 3},  {".mov", 1},   {".mp4", 2},  {".zip", 2}, {".gz", 1},
                           {".docx", 2}, {".xlsx", 1}, {".o", 3},     {".so", 1},   {"", 9}};

// The total must be the sum of all weights: a smaller one would make the last extensions
// unreachable, a larger one would leave extra names without any.
inline std::string makeName(std::mt19937_64& rng, int extensionWeightTotal)
{
    std::string name;
    const int words = 2 + static_cast<int>(rng() % 2);
    for (int w = 0; w < words; ++w) {
        if (w > 0) name.push_back("_- ."[rng() % 4]);
        std::string word = kWords[rng() % kWordCount];
        if (rng() % 4 == 0) word[0] = static_cast<char>(word[0] - 32);
        name += word;
    }
    if (rng() % 2 == 0) name += std::to_string(rng() % 10000);
    if (rng() % 20 == 0) name += kNonAscii[rng() % 8];
    if (rng() % 100'000 == 0) name += "zqxvault";
    // Walks the weights, subtracting each one passed: a pick of 20 fails against 14, becomes 6,
    // and 6 < 9 selects ".png".
    int pick = static_cast<int>(rng() % extensionWeightTotal);
    for (const auto& e : kExtensions) {
        if (pick < e.weight) {
            name += e.ext;
            break;
        }
        pick -= e.weight;
    }
    return name;
}

// A synthetic scan: folders filled breadth first, 3-4 subfolders each, about
// 30 names per folder; "Documents" is one of the top folders.
inline std::shared_ptr<ScanStore> syntheticStore(std::int64_t names)
{
    std::mt19937_64 rng(20261213);
    int totalWeight = 0;
    for (const auto& e : kExtensions) totalWeight += e.weight;
    ScanTree tree(names + 16);
    tree.reserveCapacity(names + 16, names * 24);
    std::vector<NodeID> folders;
    {
        std::vector<DirectorySubdirItem> dirs;
        for (const char* top : {"Documents", "Downloads", "Projects", "Pictures", "Music", ".cache"}) {
            DirectorySubdirItem d;
            d.name = top;
            d.modifiedTime = kNow - 86'400;
            dirs.push_back(d);
        }
        folders = tree.appendChildren({}, dirs, rootID, 0);
    }
    // The vector serves as a queue read at `next`, which gives the breadth-first order. `parent`
    // is a copy, so the vector may reallocate as new folders are appended.
    std::size_t next = 0;
    while (tree.nodeCount() < names && next < folders.size()) {
        const NodeID parent = folders[next++];
        std::vector<DirectoryFileItem> files;
        std::vector<DirectorySubdirItem> dirs;
        const int fileCount = 15 + static_cast<int>(rng() % 30);
        // Pending files are not in the tree yet, so they are added to its count. With 990 nodes
        // and a target of 1000, ten files are made at most; the 3 or 4 subfolders still follow, so
        // the tree can end slightly over the target.
        for (int i = 0; i < fileCount && tree.nodeCount() + static_cast<std::int64_t>(files.size()) < names; ++i) {
            DirectoryFileItem f;
            f.name = makeName(rng, totalWeight);
            f.allocatedSize = static_cast<std::int64_t>(rng() % 4'000'000);
            f.modifiedTime = kNow - static_cast<std::uint32_t>(rng() % (3 * 365 * 86'400));
            files.push_back(std::move(f));
        }
        const int dirCount = 3 + static_cast<int>(rng() % 2);
        for (int i = 0; i < dirCount; ++i) {
            DirectorySubdirItem d;
            // The index suffix keeps sibling folders distinct even when the same word is drawn
            // twice.
            d.name = kWords[rng() % kWordCount] + std::to_string(i);
            d.modifiedTime = kNow - static_cast<std::uint32_t>(rng() % (365 * 86'400));
            dirs.push_back(std::move(d));
        }
        // Names repeat within a folder now and then; the tree takes them as
        // they come, which is all the index needs.
        for (const NodeID id : tree.appendChildren(files, dirs, parent, 0)) folders.push_back(id);
    }
    tree.recomputeTotals();
    return std::make_shared<ScanStore>(std::move(tree), 0, "/home/bench", true);
}

}  // namespace brackwyn::bench
