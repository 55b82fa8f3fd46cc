/*
 * Builds the fixed catalogue of highlight rules as plain data; nothing here looks at a node. Three
 * small builders turn a name list, an extension list or a size trigger into a rule, and condition
 * factories describe the surroundings that narrow it. Five functions use them to build one part of
 * the catalogue each, on first call, into a function-local static that is then handed out by
 * reference. builtIn() joins copies of the parts in a fixed order, and a rule's place in that
 * joined list is its rule index, so the order of the parts and of the rules inside them both
 * count.
 */
#include "rules/HighlightRule.h"

#include "model/ItemKind.h"

#include <algorithm>

namespace brackwyn {

// Repeated names are dropped and the first occurrence keeps its place. Equality of two sets
// compares the lists in order, so {"a", "b"} and {"b", "a"} are not equal although contains()
// answers the same for both.
NameSet::NameSet(std::initializer_list<std::string_view> names)
{
    names_.reserve(names.size());
    for (const std::string_view name : names)
        if (!contains(name)) names_.emplace_back(name);
}

// An exact, case-sensitive comparison: "Xcode" is not found in a set holding "xcode", so the
// caller must lower-case the text first. An empty set contains nothing.
bool NameSet::contains(std::string_view name) const
{
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

// Names stand for whole file names, suffixes for files whose first part varies: ".sln" covers
// "app.sln" and "tools.sln". The suffixes keep their leading dot, without which a file called
// "mysln" would count as well. Only the names pass through NameSet and lose duplicates.
HighlightRule::Condition HighlightRule::Condition::siblingAny(std::initializer_list<std::string_view> names,
                                                              std::initializer_list<std::string_view> suffixes)
{
    SiblingAny c{NameSet(names), {}};
    for (const std::string_view s : suffixes) c.suffixes.emplace_back(s);
    return {std::move(c)};
}

// The texts are stored as given. Since the node's path must equal home + "/" + text, an entry has
// no leading or trailing slash: for the home "/home/me", ".m2/repository" stands for
// "/home/me/.m2/repository" and nothing above or below it.
HighlightRule::Condition HighlightRule::Condition::pathIsInHome(std::initializer_list<std::string_view> relativePaths)
{
    PathIsInHome c;
    for (const std::string_view p : relativePaths) c.relativePaths.emplace_back(p);
    return {std::move(c)};
}

// Copies the texts into strings the condition owns, so the rule does not depend on the caller's
// list. Unlike nameHasPrefix, the text may stand anywhere in the name.
HighlightRule::Condition HighlightRule::Condition::nameContainsAny(std::initializer_list<std::string_view> texts)
{
    NameContainsAny c;
    for (const std::string_view t : texts) c.texts.emplace_back(t);
    return {std::move(c)};
}

namespace {

using F = DevBloatFilter;
using Target = HighlightRule::Target;
using C = HighlightRule::Condition;
using Names = std::initializer_list<std::string_view>;

// A rule found through the exact name of a node. The names are copied without removing duplicates,
// and the extension list and size trigger stay empty, so nothing but the name leads to this rule.
// Without conditions, the name and the target alone decide.
HighlightRule byName(F category, Names names, Target target, std::vector<C> conditions = {})
{
    HighlightRule rule;
    rule.category = category;
    for (const std::string_view n : names) rule.names.emplace_back(n);
    rule.target = target;
    rule.conditions = std::move(conditions);
    // The metadata is looked up by category, so rules of one category start out with the same
    // values. A rule that needs others must replace them after the builder returns, as fileRules()
    // does for incomplete downloads.
    rule.cleanupMetadata = cleanupMetadata(category);
    return rule;
}

// A rule found through the extension of a node. Extensions are written without the dot, because
// the node's own extension is the text after its last dot. A name such as "photo.backup.png" is
// therefore looked up as "png".
HighlightRule byExtension(F category, Names extensions, Target target, std::vector<C> conditions = {})
{
    HighlightRule rule;
    rule.category = category;
    for (const std::string_view e : extensions) rule.extensions.emplace_back(e);
    rule.target = target;
    rule.conditions = std::move(conditions);
    rule.cleanupMetadata = cleanupMetadata(category);
    return rule;
}

// A rule with neither names nor extensions; the trigger in bytes is what leads to it. The target
// is fixed to files, so a folder whose contents add up to the trigger does not match.
HighlightRule bySize(F category, std::int64_t trigger, std::vector<C> conditions = {})
{
    HighlightRule rule;
    rule.category = category;
    rule.minFileSizeTrigger = trigger;
    rule.target = Target::files;
    rule.conditions = std::move(conditions);
    rule.cleanupMetadata = cleanupMetadata(category);
    return rule;
}

constexpr Target dirs = Target::directories;
constexpr Target files = Target::files;
constexpr Target any = Target::any;

// Shared by the four browser profile rules in cacheRules(). An initializer_list is only a view of
// its array; bound to this namespace-scope constant, the array lives as long as the program, so
// passing the list by value is fine.
const Names browserCacheFolders{"cache", "code cache", "gpucache", "cachestorage", "shadercache", "grshadercache"};

}  // namespace

// The lambda runs once, on the first call, and the language makes other threads wait until it is
// done. The returned reference stays valid afterwards. The numbers in the comments below are
// positions in builtIn(), which for this part equal the positions in this list.
const std::vector<HighlightRule>& HighlightRule::developerRules()
{
    static const std::vector<HighlightRule> rules = [] {
        std::vector<HighlightRule> r;
        r.reserve(43);
        // 0-3. A node_modules inside another dependency folder is part of
        // the package that holds it. Of the tools' folders in the home
        // folder only their caches: ~/.yarn and ~/.bun also hold the tools'
        // own programs (bin/yarn, bin/bun) and what was installed globally.
        r.push_back(byName(F::nodeJS, {"node_modules"}, dirs,
                           {C::siblingAny({"package.json"}), C::outsideDependencies()}));
        // The name brings in any folder called "cache"; the path condition then keeps just the
        // listed places. "/home/me/.bun/install/cache" matches, "/home/me/project/cache" does not.
        // A path added to the condition also needs its last component among the names, or the name
        // lookup never reaches this rule.
        r.push_back(byName(F::nodeJS, {".npm", ".pnpm-store", "cache"}, dirs,
                           {C::pathIsInHome({".npm", ".pnpm-store", ".yarn/berry/cache", ".bun/install/cache"})}));
        r.push_back(byName(F::nodeJS, {"pnpm"}, dirs, {C::parentIs({"library"})}));
        // Shares the name "pnpm" with the rule above, but the accepted parents differ, so a folder
        // matches at most one of the two. "caches" is the macOS spelling of the parent and
        // ".cache" the usual one on Linux; the pair returns in several rules below.
        r.push_back(byName(F::nodeJS, {"yarn", "npm", "pnpm"}, dirs, {C::parentIs({".cache", "caches"})}));
        // 4-8
        r.push_back(byName(F::xcode, {"deriveddata"}, dirs, {C::parentIs({"xcode"})}));
        // Symbol files per device platform, one folder each. The names contain spaces and must
        // match in full.
        r.push_back(byName(F::xcode,
                           {"ios devicesupport", "watchos devicesupport", "tvos devicesupport", "xros devicesupport",
                            "macos devicesupport"},
                           dirs, {C::parentIs({"xcode"})}));
        r.push_back(byName(F::xcodeArchives, {"archives"}, dirs, {C::parentIs({"xcode"})}));
        // Finds single archive bundles wherever they lie. A bundle inside Xcode's own archives
        // folder matches here in addition to the folder matching the rule above. Bundles are
        // directories on disk, hence the target.
        r.push_back(byExtension(F::xcodeArchives, {"xcarchive"}, dirs));
        r.push_back(byName(F::simulators, {"coresimulator"}, dirs, {C::parentIs({"developer"})}));
        // 9-14: the output of the person's own builds. A package inside a
        // dependency folder ships its dist/ or build/ folder beside its
        // package.json: that is the package's, and no build makes it again.
        r.push_back(byName(F::buildArtifacts, {"build"}, dirs,
                           {C::siblingAny({"package.json", "build.gradle", "build.gradle.kts", "settings.gradle",
                                           "settings.gradle.kts", "cmakelists.txt", "makefile", "package.swift",
                                           "pyproject.toml", "setup.py", "meson.build", "pubspec.yaml", "cargo.toml",
                                           "pom.xml", "build.sbt", "tsconfig.json"},
                                          {".xcodeproj", ".xcworkspace", ".csproj", ".sln"}),
                            C::outsideDependencies()}));
        // The list of build files is shorter than for "build": a "dist" or "out" folder that has
        // only a makefile beside it does not match, while a "build" folder there does.
        r.push_back(byName(F::buildArtifacts, {"dist", "out"}, dirs,
                           {C::siblingAny({"package.json", "pyproject.toml", "setup.py", "tsconfig.json"}),
                            C::outsideDependencies()}));
        // "target" is an everyday word, so one of the build files of sbt, Cargo or Maven must lie
        // beside it.
        r.push_back(byName(F::buildArtifacts, {"target"}, dirs,
                           {C::siblingAny({"build.sbt", "cargo.toml", "pom.xml"}), C::outsideDependencies()}));
        r.push_back(byName(F::buildArtifacts, {".build"}, dirs,
                           {C::siblingAny({"package.swift"}), C::outsideDependencies()}));
        // These names are distinctive enough to need no build file beside them. What remains is
        // the check that the folder does not belong to an installed package.
        r.push_back(byName(F::buildArtifacts,
                           {".next", ".nuxt", ".svelte-kit", ".turbo", ".parcel-cache", ".angular", ".expo", ".cxx",
                            ".dart_tool"},
                           dirs, {C::outsideDependencies()}));
        // Tied to the parent's name instead of a build file, because the build files lie further
        // up: in "app/build/intermediates" the siblings are other build outputs.
        r.push_back(byName(F::buildArtifacts, {"intermediates"}, dirs,
                           {C::parentIs({"build"}), C::outsideDependencies()}));
        // 15-19. A project's .gradle beside its build files is its build
        // state; Gradle's own ~/.gradle also holds gradle.properties (where
        // repository and signing passwords are kept), init scripts and the
        // downloaded distributions, so only its caches come back.
        r.push_back(byName(F::gradle, {".gradle"}, dirs,
                           {C::siblingAny({"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts",
                                           "gradlew"})}));
        // "caches" is also the name of the general macOS cache folder, so the full path below the
        // home folder is required rather than a parent name.
        r.push_back(byName(F::gradle, {"caches"}, dirs, {C::pathIsInHome({".gradle/caches"})}));
        r.push_back(byName(F::android, {".android"}, dirs, {C::parentIsHome()}));
        r.push_back(byName(F::android, {"android"}, dirs, {C::parentIs({"library"})}));
        // Single virtual devices, such as "pixel.avd", wherever they are kept. Those inside
        // ~/.android match here as well as through the folder above them.
        r.push_back(byExtension(F::android, {"avd"}, dirs));
        // 20-24
        r.push_back(byName(F::appleDependencies, {"pods"}, dirs, {C::siblingAny({"podfile"})}));
        r.push_back(byName(F::appleDependencies, {"carthage"}, dirs, {C::siblingAny({"cartfile"})}));
        // No condition: the name alone decides, in any place.
        r.push_back(byName(F::appleDependencies, {".swiftpm", "sourcepackages"}, dirs));
        r.push_back(byName(F::appleDependencies, {"cocoapods"}, dirs, {C::parentIs({".cache", "caches"})}));
        r.push_back(byName(F::appleDependencies, {".cocoapods"}, dirs, {C::parentIsHome()}));
        // 25-28
        r.push_back(byName(F::python, {"__pycache__", ".venv", ".mypy_cache", ".pytest_cache", ".ruff_cache", ".tox"},
                           dirs));
        // "env" and "venv" can be ordinary folders; Python writes pyvenv.cfg into the top of an
        // environment, and that file tells them apart. The condition asks about children, so this
        // rule can match in the tree matcher but not in the plain one.
        r.push_back(byName(F::python, {"venv", "env"}, dirs, {C::childAny({"pyvenv.cfg"})}));
        r.push_back(byName(F::python, {"pip"}, dirs, {C::parentIs({".cache", "caches"})}));
        // Whole Python installations with their environments, kept in a category apart from the
        // caches and project environments above. Only a folder directly in the home folder counts.
        r.push_back(byName(F::pythonInstalls, {"anaconda3", "miniconda3", ".conda", ".pyenv", "miniforge3"}, dirs,
                           {C::parentIsHome()}));
        // 29-33. Of ~/.cargo only what cargo downloads again: the registry
        // (index, crates, unpacked sources) and the git checkouts. The rest
        // is the toolchain's programs (bin/: cargo, rustc, rustup and what
        // cargo install put there), the registry token (credentials.toml)
        // and settings. ~/.rustup holds the installed toolchains and the
        // choice of the default one; neither comes back by itself.
        r.push_back(byName(F::rustGo, {"registry", "git"}, dirs, {C::pathIsInHome({".cargo/registry", ".cargo/git"})}));
        r.push_back(byName(F::rustGo, {"go-build"}, dirs, {C::parentIs({".cache", "caches"})}));
        // Two levels are checked because "mod" and "pkg" say little by themselves: "go/pkg/mod"
        // matches wherever the "go" folder lies, "tools/pkg/mod" does not.
        r.push_back(byName(F::rustGo, {"mod"}, dirs, {C::parentIs({"pkg"}), C::grandparentIs({"go"})}));
        // The tools' folders in the home folder hold settings and
        // credentials beside their caches (~/.m2/settings.xml,
        // ~/.ivy2/.credentials, ~/.sbt's global settings, ~/.composer's
        // auth.json), and ~/.ivy2/local what the person published: only
        // the caches come back.
        r.push_back(byName(F::javaMaven, {"repository", "cache", "boot"}, dirs,
                           {C::pathIsInHome({".m2/repository", ".ivy2/cache", ".sbt/boot", ".composer/cache"})}));
        r.push_back(byName(F::javaMaven, {"composer"}, dirs, {C::parentIs({".cache", "caches"})}));
        // 34-39
        r.push_back(byName(F::docker, {"com.docker.docker"}, dirs, {C::parentIs({"containers", "group containers"})}));
        r.push_back(byName(F::docker, {".docker", ".colima", ".orbstack"}, dirs, {C::parentIsHome()}));
        // The disk image file itself, found in any folder. It is the one Docker rule aimed at a
        // file, so a folder of this name is passed over.
        r.push_back(byName(F::docker, {"docker.raw"}, files));
        r.push_back(byName(F::aiModels, {".ollama", ".lmstudio"}, dirs, {C::parentIsHome()}));
        r.push_back(byName(F::aiModels, {"huggingface", "lm-studio"}, dirs,
                           {C::parentIs({".cache", "application support", "caches"})}));
        // The size condition leaves out small files that share these extensions: a "ckpt" file of
        // 2'000'000 bytes does not match, one of 4'000'000'000 does. A file that large also
        // reaches the size rules in fileRules(), and the category mask can hold both.
        r.push_back(byExtension(F::aiModels, {"gguf", "safetensors", "ckpt"}, files, {C::minSize(50'000'000)}));
        // 40-42
        r.push_back(byName(F::editors, {"code", "cursor", "windsurf", "code - insiders", "zed"}, dirs,
                           {C::parentIs({"application support"})}));
        r.push_back(byName(F::editors, {".vscode", ".cursor", ".windsurf"}, dirs, {C::parentIsHome()}));
        r.push_back(byName(F::editors, {"jetbrains"}, dirs, {C::parentIs({".cache", "application support", "caches"})}));
        return r;
    }();
    return rules;
}

// Continues at position 43, directly behind the developer rules. A rule added or removed in an
// earlier part would shift the positions of this part and of the parts after it.
const std::vector<HighlightRule>& HighlightRule::cacheRules()
{
    static const std::vector<HighlightRule> rules = [] {
        std::vector<HighlightRule> r;
        r.reserve(10);
        // 43-47. The browsers' caches folder, here ~/.cache/<browser>:
        // the profiles themselves (bookmarks, passwords) are elsewhere.
        r.push_back(byName(F::browserCaches,
                           {"com.apple.safari", "google", "com.google.chrome", "bravesoftware", "com.brave.browser",
                            "firefox", "mozilla", "com.microsoft.edgemac", "microsoft edge", "com.operasoftware.opera",
                            "company.thebrowser.browser", "arc", "com.vivaldi.vivaldi", "google-chrome", "chromium",
                            "microsoft-edge", "vivaldi", "opera"},
                           dirs, {C::parentIs({"caches", ".cache"})}));
        // PathContains holds a single text, so each browser has its own rule with the same folder
        // names. The slashes at both ends make the text match whole folder names: "/application
        // support/arc/" is not found in "/application support/archive/cache". Profiles need no
        // listing, as "default/cache" and "profile 1/cache" both lie below the text.
        r.push_back(byName(F::browserCaches, browserCacheFolders, dirs,
                           {C::pathContains("/application support/google/chrome/")}));
        r.push_back(byName(F::browserCaches, browserCacheFolders, dirs,
                           {C::pathContains("/application support/bravesoftware/")}));
        r.push_back(byName(F::browserCaches, browserCacheFolders, dirs,
                           {C::pathContains("/application support/microsoft edge/")}));
        r.push_back(byName(F::browserCaches, browserCacheFolders, dirs, {C::pathContains("/application support/arc/")}));
        // 48-50
        r.push_back(byName(F::appCaches,
                           {"com.apple.quicklook.thumbnailcache", "com.apple.iconservices.store",
                            "com.apple.nsurlsessiond", "com.spotify.client", "com.slack.slack", "com.hnc.discord",
                            "com.microsoft.teams2", "com.tinyspeck.slackmacgap", "com.github.weareopensource.xcode",
                            "com.postmanlabs.mac", "com.google.drivefs", "com.dropbox.dropbox", "com.notion.id",
                            "com.linear", "com.figma.desktop"},
                           dirs, {C::parentIs({"caches"})}));
        // Takes in the whole ~/.cache folder, while rules above also match folders inside it, such
        // as a browser's. Parent and child can therefore both carry a category, and their sizes
        // overlap.
        r.push_back(byName(F::appCaches, {".cache"}, dirs, {C::parentIsHome()}));
        // The folder names are generic, so "/adobe/" must occur above them, at any depth.
        r.push_back(byName(F::appCaches, {"media cache files", "media cache"}, dirs, {C::pathContains("/adobe/")}));
        // 51-52
        r.push_back(byExtension(F::logs, {"log", "crash", "ips", "diag"}, files, {C::olderThanDays(30)}));
        // ~/.Trash, and on this system the freedesktop Trash folders.
        r.push_back(byName(F::trash, {".trash"}, dirs, {C::isTrashFolder()}));
        return r;
    }();
    return rules;
}

// Positions 53 to 65. One file can match several rules here, because each category has its own bit
// in the mask.
const std::vector<HighlightRule>& HighlightRule::mediaRules()
{
    static const std::vector<HighlightRule> rules = [] {
        std::vector<HighlightRule> r;
        r.reserve(13);
        // 53-56
        r.push_back(byExtension(F::videos,
                                {"mp4", "mov", "m4v", "avi", "mkv", "webm", "mpg", "mpeg", "wmv", "flv", "3gp", "mts",
                                 "m2ts", "vob", "ogv", "mxf"},
                                files));
        r.push_back(byExtension(F::musicAudio,
                                {"mp3", "m4a", "aac", "wav", "aiff", "aif", "flac", "alac", "ogg", "opus", "wma", "caf"},
                                files));
        // Camera raw formats, with no size condition: the extension alone is enough. The next rule
        // gives the same category to everyday picture formats, but only for larger files.
        r.push_back(byExtension(F::photos,
                                {"cr2", "cr3", "nef", "nrw", "arw", "srf", "dng", "raf", "orf", "rw2", "pef", "srw",
                                 "x3f", "3fr", "iiq"},
                                files));
        // Without the size condition the small pictures of web pages and programs would count as
        // photos. A JPEG of 3'000'000 bytes does not match, one of 12'000'000 does.
        r.push_back(byExtension(F::photos,
                                {"jpg", "jpeg", "png", "heic", "heif", "tif", "tiff", "gif", "bmp", "webp", "psd"},
                                files, {C::minSize(10'000'000)}));
        // 57-61
        r.push_back(byExtension(F::photosLibrary, {"photoslibrary", "aplibrary", "migratedphotolibrary"}, dirs));
        // Music and TV libraries are packages, which are directories on disk, while "itl" is a
        // single file; the target has to allow both.
        r.push_back(byExtension(F::musicTVLibraries, {"musiclibrary", "tvlibrary", "itl"}, any));
        // Matches "music/music/media" and "movies/tv/media". The parent and the grandparent are
        // checked separately, so "movies/music/media" passes too, but a "media" folder elsewhere
        // does not.
        r.push_back(byName(F::musicTVLibraries, {"media.localized", "media"}, dirs,
                           {C::parentIs({"music", "tv"}), C::grandparentIs({"movies", "music"})}));
        r.push_back(byName(F::musicTVLibraries, {"com.apple.podcasts"}, dirs,
                           {C::parentIs({"containers", "group containers"})}));
        // Some of these projects are packages and others plain files, for example "fcpbundle" and
        // "prproj", so the target is left open.
        r.push_back(byExtension(F::creativeProjects,
                                {"imovielibrary", "fcpbundle", "logicx", "band", "prproj", "aep", "drp", "theater"},
                                any));
        // 62-65
        r.push_back(byName(F::soundLibraries, {"garageband", "logic", "apple loops", "native instruments"}, dirs,
                           {C::parentIs({"application support"})}));
        r.push_back(byName(F::screenshots, {"screenshots", "screen recordings"}, dirs));
        // The extension leads to the rule and the name then decides: "screenshot 12.png" matches,
        // "holiday.png" does not. A screenshot above the photo threshold, or a recorded "mov",
        // gets the bit for photos or videos as well.
        r.push_back(byExtension(F::screenshots, {"png", "jpg", "jpeg", "heic", "tiff", "gif", "mov", "mp4"}, files,
                                {C::nameContainsAny({"screenshot", "screen shot", "screen recording", "cleanshot"})}));
        r.push_back(byName(F::meetingRecordings, {"zoom"}, dirs, {C::parentIs({"documents"})}));
        return r;
    }();
    return rules;
}

// Positions 66 to 76. Two rules here are changed after their builder returns and are therefore
// built as named variables before they are appended.
const std::vector<HighlightRule>& HighlightRule::fileRules()
{
    static const std::vector<HighlightRule> rules = [] {
        std::vector<HighlightRule> r;
        r.reserve(11);
        // 66-70
        r.push_back(byName(F::downloads, {"downloads"}, dirs, {C::pathIsInHome("downloads")}));
        // The installers and images of every system: the classic rows,
        // then the rest the kind table calls so (.deb, .rpm, .AppImage,
        // .snap, .flatpak, .img).
        HighlightRule installers =
            byExtension(F::diskImages, {"dmg", "pkg", "mpkg", "iso", "sparseimage", "sparsebundle"}, any);
        // The builder does not remove duplicates, so extensions already in the classic list are
        // skipped here; otherwise the rule would name them twice. The classic ones keep their
        // places and new ones follow behind. What the kind table supplies must be lower case and
        // without a dot, like the rest of the catalogue.
        for (const std::string_view extension : ItemKind::installerAndImageExtensions())
            if (std::find(installers.extensions.begin(), installers.extensions.end(), extension) ==
                installers.extensions.end())
                installers.extensions.emplace_back(extension);
        r.push_back(std::move(installers));
        // An ordinary application is not an installer image, so the name must also begin with
        // "install macos". Applications are directories on disk, hence the target.
        r.push_back(byExtension(F::diskImages, {"app"}, dirs, {C::nameHasPrefix("install macos")}));
        // Only the text after the last dot counts, so "backup.tar.gz" matches through "gz" and
        // needs no entry of its own.
        r.push_back(byExtension(F::archives, {"zip", "tar", "gz", "tgz", "rar", "7z", "xz", "bz2", "zst"}, files));
        // The incomplete-downloads rule is the one rule of tier B and carries
        // its own metadata; its seven days are applied where review
        // candidates are made, not as a condition here.
        HighlightRule incomplete = byExtension(F::downloads, {"crdownload", "download", "part", "partial"}, files);
        // Replaces the whole metadata that the builder took from the downloads category. The
        // values are assigned by position, so a change to the field order of CleanupRuleMetadata
        // must be carried over here.
        incomplete.cleanupMetadata = {CleanupDataRole::verifiablyRedownloadable, CleanupTier::b, CleanupConfidence::medium,
                                      CleanupDeletionUnit::file, 7, false,
                                      {"Incomplete-download filename and age threshold match."},
                                      {"A stalled or active download may still be needed."},
                                      "Review before moving to Trash"};
        r.push_back(std::move(incomplete));
        // 71-76
        r.push_back(byExtension(F::pdfs, {"pdf"}, files));
        // Some of these documents can be packages, that is directories, as with "pages" and "key";
        // a target of files would miss those.
        r.push_back(byExtension(F::officeDocuments,
                                {"doc", "docx", "xls", "xlsx", "ppt", "pptx", "pages", "numbers", "key", "odt", "ods",
                                 "odp", "rtf", "csv"},
                                any));
        r.push_back(byExtension(F::ebooks, {"epub", "mobi", "azw", "azw3", "ibooks", "cbz", "cbr"}, any));
        r.push_back(byName(F::icloudDrive, {"com~apple~clouddocs"}, dirs, {C::parentIs({"mobile documents"})}));
        // The two size rules are independent. A file of 1'500'000'000 bytes last changed two years
        // ago gets both categories, one of 300'000'000 bytes and the same age only the second.
        r.push_back(bySize(F::largeFiles, 1'000'000'000));
        // The lowest size trigger in the catalogue. The age condition needs a known modification
        // time, so a file without one does not match, however large it is.
        r.push_back(bySize(F::oldLargeFiles, 200'000'000, {C::olderThanDays(365)}));
        return r;
    }();
    return rules;
}

// Positions 77 to 89, the last part. A rule appended at its end leaves the existing positions
// unchanged.
const std::vector<HighlightRule>& HighlightRule::deviceAndAppRules()
{
    static const std::vector<HighlightRule> rules = [] {
        std::vector<HighlightRule> r;
        r.reserve(13);
        // 77-80
        r.push_back(byName(F::iosBackups, {"backup"}, dirs, {C::parentIs({"mobilesync"})}));
        r.push_back(byExtension(F::iosFiles, {"ipsw", "ipa"}, files));
        // Looks for the programs' folders by name; "utm" is here the folder itself, while the rule
        // below finds single machines such as "linux.utm" by extension.
        r.push_back(byName(F::virtualMachines, {"parallels", "virtual machines", "virtual machines.localized", "utm"},
                           dirs, {C::parentIs({"containers", "documents", "library"})}));
        r.push_back(byExtension(F::virtualMachines, {"vmwarevm", "pvm", "utm", "vdi", "vmdk", "qcow2", "vhd", "vhdx"},
                                any));
        // 81-86
        r.push_back(byName(F::mail, {"mail"}, dirs, {C::parentIs({"library"})}));
        r.push_back(byName(F::mail, {"mail downloads"}, dirs));
        r.push_back(byName(F::messages, {"attachments"}, dirs, {C::parentIs({"messages"})}));
        // "media" inside "message" could belong to many programs, so the path must also mention
        // "whatsapp". The text has no slashes and is therefore found inside a longer folder name
        // too.
        r.push_back(byName(F::chatMedia, {"media"}, dirs, {C::parentIs({"message"}), C::pathContains("whatsapp")}));
        r.push_back(byName(F::chatMedia, {"discord", "slack", "microsoft teams", "signal"}, dirs,
                           {C::parentIs({"application support"})}));
        r.push_back(byName(F::chatMedia, {"telegram desktop", "ru.keepcoder.telegram"}, dirs));
        // 87-89
        r.push_back(byName(F::games, {"steamapps"}, dirs));
        r.push_back(byName(F::games, {"epic games", "epic"}, dirs, {C::parentIs({"application support", "shared"})}));
        r.push_back(byName(F::games, {"blizzard", "battle.net", "gog.com"}, dirs,
                           {C::parentIs({"application support", "shared"})}));
        return r;
    }();
    return rules;
}

// Holds copies of the rules, separate from the lists of the five parts. A change to the number of
// rules calls for new reserve figures, though these affect only the allocation and not the result.
const std::vector<HighlightRule>& HighlightRule::builtIn()
{
    static const std::vector<HighlightRule> rules = [] {
        std::vector<HighlightRule> all;
        all.reserve(90);
        // The order of this list fixes the rule indices: the parts begin at 0, 43, 53, 66 and 77.
        // Swapping two parts would renumber their rules.
        for (const auto* part : {&developerRules(), &cacheRules(), &mediaRules(), &fileRules(), &deviceAndAppRules()})
            all.insert(all.end(), part->begin(), part->end());
        return all;
    }();
    return rules;
}

}  // namespace brackwyn
