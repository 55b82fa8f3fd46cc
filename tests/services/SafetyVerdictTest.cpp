// The one safety verdict, as a table: what the node carries, what the
// details say, and the badge every view then shows.

#include "services/SafetyVerdict.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brackwyn {
namespace {

DiskNode verdictNode(const std::string& path, bool folder = false)
{
    const std::string name = path.substr(path.rfind('/') + 1);
    DiskNode node(path, name, path);
    node.setIsDirectory(folder);
    return node;
}

ItemDetails detailsWith(RemovalCapability capability, bool systemRestricted = false)
{
    ItemDetails details;
    details.removalCapability = std::move(capability);
    details.flags.isSIPRestricted = systemRestricted;
    return details;
}

struct VerdictCase {
    std::string what;
    DiskNode node;
    std::optional<ItemDetails> details;
    SafetyVerdict::Kind expected;
};

TEST(SafetyVerdict, OneRuleForEveryView)
{
    using Kind = SafetyVerdict::Kind;
    using Guard = RemovalCapability::Guard;
    const RemovalCapability trash = RemovalCapability::trash();
    const RemovalCapability bySystem = RemovalCapability::blocked("System critical path", Guard::system);
    const RemovalCapability byBrackwyn = RemovalCapability::blocked("contains other data", Guard::brackwyn);
    const RemovalCapability admin = RemovalCapability::trashNeedsAdmin("root owns it");
    const auto safe = [](DiskNode node) { return node.setIsSafeToDelete(true); };
    const auto guarded = [](DiskNode node) { return node.setIsSIPProtected(true); };

    const std::vector<VerdictCase> cases{
        // May go to the Trash is not "safe": a photo of the map, read or not.
        {"a photo, no details", verdictNode("/home/ann/Pictures/IMG_1.jpg"), std::nullopt, Kind::review},
        {"a photo the Trash would take", verdictNode("/home/ann/Pictures/IMG_1.jpg"), detailsWith(trash), Kind::review},
        // The person's own content is never safe, whatever a rule says.
        {"a photo a rule calls safe", safe(verdictNode("/home/ann/.cache/x/IMG_1.JPG")), detailsWith(trash),
         Kind::review},
        {"a camera RAW a rule calls safe", safe(verdictNode("/home/ann/.cache/DSC_1.ARW")), std::nullopt, Kind::review},
        {"a film a rule calls safe", safe(verdictNode("/home/ann/Videos/holiday.mkv")), std::nullopt, Kind::review},
        {"music a rule calls safe", safe(verdictNode("/home/ann/Music/song.flac")), std::nullopt, Kind::review},
        {"a document a rule calls safe", safe(verdictNode("/home/ann/Documents/letter.odt")), std::nullopt, Kind::review},
        // What the rules call safe and is nobody's own content stays safe.
        {"a cache file", safe(verdictNode("/home/ann/.cache/pip/wheel.whl")), detailsWith(trash), Kind::safe},
        {"a cache folder named like a photo", safe(verdictNode("/home/ann/.cache/thumbs.jpg", true)), std::nullopt,
         Kind::safe},
        {"an installer a rule calls safe", safe(verdictNode("/home/ann/Downloads/setup.iso")), std::nullopt, Kind::safe},
        // Protection: the system's and Brackwyn's, told apart.
        {"the system's flag before details", guarded(verdictNode("/usr/bin/env")), std::nullopt, Kind::systemProtected},
        {"the system's refusal", verdictNode("/usr/bin/env"), detailsWith(bySystem), Kind::systemProtected},
        {"the system's locations, capability aside", verdictNode("/usr/x"), detailsWith(trash, true),
         Kind::systemProtected},
        {"Downloads", verdictNode("/home/ann/Downloads", true), detailsWith(byBrackwyn), Kind::brackwynProtected},
        {"Downloads before details", verdictNode("/home/ann/Downloads", true), std::nullopt, Kind::review},
        // A volume mounted at a folder is neither's: it is where the volume is.
        {"a volume mounted at a folder", verdictNode("/home/ann/usb", true),
         detailsWith(RemovalCapability::blocked("It's where the volume is mounted.",
                                                RemovalCapability::Guard::mountedVolume)),
         Kind::volumeMounted},
        // The image of a disk in use is kept for that disk, and says so.
        {"a disk image in use", verdictNode("/home/ann/Downloads/disk.img"),
         detailsWith(RemovalCapability::blocked("It's the image of the disk mounted at \u201C/mnt\u201D.",
                                                RemovalCapability::Guard::diskInUse)),
         Kind::diskInUse},
        // A loaded record replaces the node's flag.
        {"the node's flag, then a record", guarded(verdictNode("/opt/x")), detailsWith(trash), Kind::review},
        {"an administrator, even when safe", safe(verdictNode("/srv/cache.bin")), detailsWith(admin), Kind::needsAdmin},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ItemDetails* details = c.details ? &*c.details : nullptr;
        EXPECT_EQ(SafetyVerdict::of(c.node, details).kind, c.expected);
    }
}

TEST(SafetyVerdict, WordsSayWhoseRuleItIs)
{
    using Kind = SafetyVerdict::Kind;
    struct Words {
        Kind kind;
        std::string title, protection;
        bool isProtected;
    };
    const std::vector<Words> rows{
        {Kind::systemProtected, "System Protected", "System protection", true},
        {Kind::brackwynProtected, "Protected by Brackwyn", "Brackwyn's safety rules", true},
        {Kind::volumeMounted, "Volume Mounted Here", "A volume is mounted here", true},
        {Kind::diskInUse, "Disk in Use", "Its disk is in use", true},
        {Kind::needsAdmin, "Needs Admin", "Standard", false},
        {Kind::review, "Review Recommended", "Standard", false},
        {Kind::safe, "Safe to Purge", "Standard", false},
    };
    for (const Words& row : rows) {
        const SafetyVerdict verdict{row.kind};
        EXPECT_EQ(verdict.title(), row.title);
        EXPECT_EQ(verdict.protectionText(), row.protection);
        EXPECT_EQ(verdict.isProtected(), row.isProtected);
    }
}

}  // namespace
}  // namespace brackwyn
