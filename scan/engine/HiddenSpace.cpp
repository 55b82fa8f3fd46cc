/*
 * Explains the space a volume uses that its visible files do not account for: it collects
 * measurements from the system and turns the remainder into captioned rows. The probes resolve
 * volume paths to device numbers and look on those devices for deleted files that processes still
 * hold open and for active swap files; others read the occupied bytes and the mount points that
 * cover parts of a folder. A path or process that cannot be examined is passed over, so the
 * figures are what this account can see. HiddenSpaceDetail::assemble subtracts the findings from
 * occupied minus represented space, and hiddenSpaceExplanations words a finished breakdown.
 */
#include "scan/engine/HiddenSpace.h"

#include "config/Formatting.h"
#include "platform/PathText.h"
#include "platform/Saturating.h"

#include <QUuid>

#include "platform/FolderEntries.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <set>
#include <utility>

namespace brackwyn {

namespace {

// The id is a fresh random UUID, so the same explanation built twice gets two different ids. Null
// bytes mark a row that has no size to show.
HiddenSpaceExplanation row(std::string title, std::string detail, std::optional<std::int64_t> bytes)
{
    return {QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(),
            std::move(title), std::move(detail), bytes};
}

// The noun brings its own leading space: 1 and " folder" give "1 folder", 0 gives "0 folders".
std::string plural(std::int64_t count, std::string_view noun)
{
    return std::to_string(count) + std::string(noun) + (count == 1 ? "" : "s");
}

}  // namespace

// Figures below 1 produce no row, so a breakdown with nothing to explain returns an empty list.
// The unreadable folders come first and carry no size, because only their number is known.
std::vector<HiddenSpaceExplanation> hiddenSpaceExplanations(const HiddenSpaceBreakdown& b)
{
    // Linux has no purgeable space, no local snapshots and no sibling system
    // volumes: those figures stay 0 here and get no row.
    std::vector<HiddenSpaceExplanation> rows;
    if (b.unreadableCount >= 1)
        rows.push_back(row("Unreadable folders",
                           plural(b.unreadableCount, " folder") +
                               " your account's permissions don't let Brackwyn read",
                           std::nullopt));
    if (b.systemManagedBytes >= 1)
        rows.push_back(row("File-system records and what you can't see",
                           ByteFormatter::format(b.systemManagedBytes) +
                               " \u2014 the file system's own records and anything stored where your account can't "
                               "look",
                           b.systemManagedBytes));
    return rows;
}

namespace HiddenSpaceProbe {

namespace {

// Follows symbolic links, so a linked path yields the device of its target. A failed stat gives
// null, which callers leave out of their device set.
std::optional<std::uint64_t> deviceOf(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_dev);
}

bool isNumber(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Undoes the backslash escapes of a swap table path, where a blank is written as \040. It makes a
// single pass, so a backslash produced by \134 is not taken as the start of another escape.
std::string decodeOctal(std::string_view field)
{
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three octal digits must follow within the field; otherwise the backslash is copied as it
        // stands.
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a space.
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

}  // namespace

HeldOpenFiles deletedFilesHeldOpen(const std::string& volumePath, const std::string& procRoot)
{
    return deletedFilesHeldOpen(std::vector<std::string>{volumePath}, procRoot);
}

// Walks the numeric entries of procRoot and the fd folder of each, counting the regular files on
// the given volumes that have no name left but still occupy blocks. Without a usable volume path
// or procRoot the result is zero.
HeldOpenFiles deletedFilesHeldOpen(const std::vector<std::string>& volumePaths, const std::string& procRoot)
{
    HeldOpenFiles found;
    // Paths on the same device collapse into one entry, so naming a volume twice does not count
    // its files twice.
    std::set<std::uint64_t> devices;
    for (const std::string& path : volumePaths)
        if (const std::optional<std::uint64_t> device = deviceOf(path)) devices.insert(*device);
    if (devices.empty()) return found;
    const platform::UniqueFd proc(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc) return found;
    // Device and inode together identify a file: several descriptors or processes holding the same
    // one add its blocks once.
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    for (const std::string& pid : platform::entryNames(proc.get())) {
        if (!isNumber(pid)) continue;
        // Another user's process refuses this (EACCES): it is passed over.
        const platform::UniqueFd fds(
            ::openat(proc.get(), (pid + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fds) continue;
        for (const std::string& fd : platform::entryNames(fds.get())) {
            // The link's text first: only a deleted file is examined, so an
            // open file on a server that went away never blocks here.
            char target[4096];
            // readlinkat writes no terminating zero, so the text is only valid together with the
            // returned length.
            const ssize_t length = ::readlinkat(fds.get(), fd.c_str(), target, sizeof target);
            if (length <= 0) continue;
            if (!std::string_view(target, static_cast<std::size_t>(length)).ends_with(" (deleted)")) continue;
            struct stat status {};
            // Flags of 0 follow the link, so the status describes the open file and not the link
            // in the fd folder.
            if (::fstatat(fds.get(), fd.c_str(), &status, 0) != 0) continue;
            // A living file may have a name that ends in " (deleted)", and a removed name may
            // leave another hard link behind. A link count of 0 shows that only open descriptors
            // keep the blocks.
            if (!S_ISREG(status.st_mode) || status.st_nlink != 0) continue;
            const auto device = static_cast<std::uint64_t>(status.st_dev);
            if (!devices.contains(device)) continue;
            if (!seen.insert({device, static_cast<std::uint64_t>(status.st_ino)}).second) continue;
            ++found.count;
            // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks
            // are 4096 bytes. Allocated blocks are used rather than the length, so holes in a
            // sparse file add nothing.
            found.bytes = platform::saturatingAdd(found.bytes, static_cast<std::int64_t>(status.st_blocks) * 512);
        }
    }
    return found;
}

// Returns the swap files of the table and leaves out swap partitions, whose type is not "file".
// Malformed lines are skipped without giving up on the rest.
std::vector<SwapFile> parseSwaps(std::string_view text)
{
    std::vector<SwapFile> files;
    std::size_t start = 0;
    bool header = true;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        // For a last line without a newline this lands past the end of the text, which ends the
        // loop.
        start = end + 1;
        if (header) {
            // Only the first line can be a header. If it does not start like one, it is parsed as
            // an entry.
            header = false;
            if (line.starts_with("Filename")) continue;
        }
        // Filename Type Size Used Priority, separated by blanks and tabs.
        std::vector<std::string_view> fields;
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            std::size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
            if (j > i) fields.push_back(line.substr(i, j - i));
            i = j;
        }
        if (fields.size() < 3 || fields[1] != "file") continue;
        std::int64_t kib = 0;
        const auto [ptr, ec] = std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), kib);
        // The whole field must be a number: "12x" is refused, as is a value too large for 64 bits.
        if (ec != std::errc() || ptr != fields[2].data() + fields[2].size() || kib < 0) continue;
        // The table gives KiB: 1048576 becomes 1073741824 bytes. The division tests the limit
        // before multiplying, since signed overflow is undefined.
        const std::int64_t bytes = kib > std::numeric_limits<std::int64_t>::max() / 1024 ? std::numeric_limits<std::int64_t>::max() : kib * 1024;
        // Decoding waits until the line is split; a decoded blank would otherwise cut the path in
        // two.
        files.push_back({decodeOctal(fields[0]), bytes});
    }
    return files;
}

std::vector<SwapFile> swapFiles(const std::string& volumePath, const std::string& swapsPath)
{
    return swapFiles(std::vector<std::string>{volumePath}, swapsPath);
}

std::vector<SwapFile> swapFiles(const std::vector<std::string>& volumePaths, const std::string& swapsPath)
{
    std::vector<SwapFile> onVolume;
    std::set<std::uint64_t> devices;
    for (const std::string& path : volumePaths)
        if (const std::optional<std::uint64_t> device = deviceOf(path)) devices.insert(*device);
    if (devices.empty()) return onVolume;
    const platform::UniqueFd fd(::open(swapsPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return onVolume;
    std::string text;
    char buffer[4096];
    // A read error ends the loop just as the end of the file does, and the text gathered so far is
    // still parsed.
    for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    const std::vector<platform::MountInfo::Mount> mounts = platform::MountInfo::current();
    for (SwapFile& file : parseSwaps(text)) {
        struct stat status {};
        if (::stat(file.path.c_str(), &status) == 0) {
            if (!devices.contains(static_cast<std::uint64_t>(status.st_dev))) continue;
            // The blocks really allocated replace the size from the table. An entry that cannot be
            // examined keeps the table's figure.
            file.bytes = static_cast<std::int64_t>(status.st_blocks) * 512;
            onVolume.push_back(std::move(file));
            continue;
        }
        // A file this person may not examine: the deepest mount around its
        // path says which file system holds it.
        const platform::MountInfo::Mount* holder = nullptr;
        // The longest mount point containing the path wins: for /data/swap/f, "/data" beats "/".
        // On equal length the later mount in the list is taken.
        for (const platform::MountInfo::Mount& mount : mounts)
            if (platform::PathText::isSameOrInside(file.path, mount.mountPoint) &&
                (!holder || mount.mountPoint.size() >= holder->mountPoint.size()))
                holder = &mount;
        if (holder && devices.contains(holder->device)) onVolume.push_back(std::move(file));
    }
    return onVolume;
}

std::vector<std::string> coveredMountPoints(const std::vector<platform::MountInfo::Mount>& mounts,
                                            const platform::MountInfo::Mount& holder, std::string_view root)
{
    // The set drops mount points that are listed twice and returns the rest in sorted order.
    std::set<std::string> points;
    for (const platform::MountInfo::Mount& mount : mounts) {
        // Only direct children of the holder count. With holder 20, a mount whose parent is 31 is
        // left out, as it sits on another mount. The second test keeps out a holder that names
        // itself as parent.
        if (mount.parentID != holder.mountID || mount.mountID == holder.mountID) continue;
        if (mount.mountPoint == root || !platform::PathText::isSameOrInside(mount.mountPoint, root)) continue;
        points.insert(mount.mountPoint);
    }
    return {points.begin(), points.end()};
}

std::vector<std::string> coveredMountPoints(const std::string& root)
{
    const std::optional<platform::MountInfo::Mount> holder = platform::MountInfo::mountHolding(root);
    if (!holder) return {};
    return coveredMountPoints(platform::MountInfo::current(), *holder, root);
}

std::vector<SystemVolume> systemVolumes() { return {}; }

std::string friendlyName(std::string_view mountPoint) { return platform::PathText::lastPathComponent(mountPoint); }

// Null says the number is unknown; assemble keeps that apart from a count of 0.
std::optional<std::int64_t> localSnapshotCount() { return std::nullopt; }

// Blocks reserved for the superuser count as free here, because f_bfree includes them. 1000 blocks
// with 400 free and 4096-byte fragments give 2457600 bytes.
std::optional<std::int64_t> occupiedBytes(const std::string& path)
{
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
    // The subtraction is unsigned, so more free blocks than blocks in total would wrap to a huge
    // figure.
    if (vfs.f_blocks < vfs.f_bfree) return 0;
    const unsigned long long used = static_cast<unsigned long long>(vfs.f_blocks - vfs.f_bfree) * vfs.f_frsize;
    return static_cast<std::int64_t>(std::min<unsigned long long>(used, 1'000'000'000'000'000'000ULL));
}

}  // namespace HiddenSpaceProbe

// Negative inputs are treated as 0 and the rest never drops below 0. With 100 occupied, 60
// represented, 5 in volumes, 10 held open and 5 in swap, 40 are hidden and 20 remain unexplained.
HiddenSpaceDetail HiddenSpaceDetail::assemble(const HiddenSpaceBreakdown& base,
                                               std::vector<HiddenSpaceProbe::SystemVolume> volumes,
                                               std::optional<std::int64_t> snapshotCount,
                                               std::vector<std::string> unreadablePaths, std::int64_t unreadableTotal,
                                               HiddenSpaceProbe::Findings findings)
{
    std::int64_t volumeBytes = 0;
    for (const auto& v : volumes) volumeBytes = platform::saturatingAdd(volumeBytes, v.usedBytes);
    // Every measured part comes off the rest; the rest is what nothing
    // here can name.
    std::int64_t measured = std::max<std::int64_t>(findings.heldOpen.bytes, 0);
    for (const auto& swap : findings.swapFiles) measured = platform::saturatingAdd(measured, std::max<std::int64_t>(swap.bytes, 0));
    const std::int64_t occupied = std::max<std::int64_t>(base.occupiedBytes, 0);
    const std::int64_t represented = std::max<std::int64_t>(base.representedBytes, 0);
    const std::int64_t hidden = std::max<std::int64_t>(occupied - represented, 0);
    // The larger of the two counts is used both in the breakdown and in the detail, so they agree.
    const std::int64_t unreadable = std::max(unreadableTotal, base.unreadableCount);
    HiddenSpaceDetail d;
    d.breakdown = HiddenSpaceBreakdown(occupied, represented, std::max<std::int64_t>(base.purgeableBytes, 0),
                                       snapshotCount.value_or(0), unreadable, volumeBytes,
                                       std::max<std::int64_t>(hidden - platform::saturatingAdd(volumeBytes, measured), 0));
    d.volumes = std::move(volumes);
    d.snapshotCount = snapshotCount;
    d.unreadablePaths = std::move(unreadablePaths);
    d.unreadableTotal = unreadable;
    // Must happen before findings is moved away. The reserved bytes are reported but are not part
    // of measured, so they do not lower the rest.
    findings.reservedBytes = std::max<std::int64_t>(findings.reservedBytes, 0);
    d.findings = std::move(findings);
    return d;
}

}  // namespace brackwyn
