// The inspector: the texts of its fact sections as tables, the details
// section over the real details reader and real files, the pump's
// dropping of late records, and the tabs on the offscreen platform.

#include "collector/CollectorViewModel.h"
#include "config/Formatting.h"
#include "model/FoldedItemsNode.h"
#include "model/InstalledApp.h"
#include "scan/tree/HiddenSpaceBreakdown.h"
#include "platform/BlockSharing.h"
#include "platform/Channel.h"
#include "platform/Clock.h"
#include "removal/CleanupService.h"
#include "platform/ChangeHistory.h"
#include "scan/engine/TraversalScanner.h"
#include "scan/tree/ScanStore.h"
#include "scan/tree/TreeProjector.h"
#include "services/ItemDetailsReader.h"
#include "services/LocalSnapshotsService.h"
#include "support/ChildProcess.h"
#include "support/DiskImage.h"
#include "support/PrivateMounts.h"
#include "support/TempDir.h"
#include "ui/advisor/AdvisorDates.h"
#include "ui/apps/AppIconView.h"
#include "ui/kit/Text.h"
#include "ui/charts/DiskListView.h"
#include "ui/inspector/InspectorTexts.h"
#include "ui/inspector/QuickLookTexts.h"
#include "ui/nodes/NodeSymbol.h"
#include "ui/inspector/InspectorView.h"
#include "ui/inspector/NodeMetadataSection.h"
#include "ui/kit/ContentUnavailableView.h"
#include "support/Await.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>

using namespace brackwyn;
using namespace brackwyn::testing;
using namespace std::chrono_literals;
using InspectorTexts::MetadataRow;

namespace {

// The ellipsis stands for a value that a further record may still bring, the dash for one that the
// record in hand settles as missing. Tests compare against both, so mixing them up would hide a
// field stuck in the loading state.
const QString kLoading = QStringLiteral("\u2026");
const QString kAbsent = QStringLiteral("\u2014");

using brackwyn::testing::waitUntil;

// The path serves as the id, and the name is what follows the last slash: for "/tmp/a.txt" rfind
// gives 4 and substr(5) gives "a.txt". A path without a slash would be its own name whole, since
// npos + 1 wraps to 0.
DiskNode fileNode(const std::string& path, std::int64_t size = 4096)
{
    DiskNode node = DiskNode::item(path, path.substr(path.rfind('/') + 1));
    node.setSize(size);
    return node;
}

// Takes id, name and path apart so that a test can make them disagree. No children are set here,
// which the contents rows treat as a folder not yet loaded rather than an empty one.
DiskNode folderNode(const std::string& id, const std::string& name, const std::string& path)
{
    DiskNode node(id, name, path);
    node.setIsDirectory(true);
    return node;
}

// Sets nothing but the tier, so whatever else a test sees in the rows comes from the node or from
// fields the test filled in itself.
ItemDetails record(int tier)
{
    ItemDetails details;
    details.tier = tier;
    return details;
}

// An empty optional means that the row is missing altogether, which differs from a row whose value
// is the dash. Comparing the result with a string therefore fails for a missing row too. With a
// repeated label the first row wins.
std::optional<QString> rowValue(const std::vector<MetadataRow>& rows, const QString& label)
{
    for (const MetadataRow& row : rows)
        if (row.label == label) return row.value;
    return std::nullopt;
}

// Keeps the rows' order, so comparing with a list pins both the order and the absence of further
// rows. Checks below that index rows by number lean on this.
QStringList labels(const std::vector<MetadataRow>& rows)
{
    QStringList out;
    for (const MetadataRow& row : rows) out << row.label;
    return out;
}

// --- texts -----------------------------------------------------------------------------

TEST(InspectorTexts, BlocksFollowTheNodeAndTheRecord)
{
    // Both records are at the last tier and differ in the one field that should bring a block in:
    // a version for the application block, an origin for the where-from block.
    ItemDetails versioned = record(3);
    versioned.appVersion = "1.2";
    ItemDetails origin = record(3);
    origin.whereFrom = {"https://example.org/a"};
    // The node is held by value but the record by pointer, where null means that no record has
    // come yet. The records must therefore outlive the table.
    struct Case {
        const char* what;
        DiskNode node;
        const ItemDetails* details;
        InspectorTexts::Blocks expected;
    };
    // Members left out of an expected value keep their defaults, so each row also states which
    // blocks must not appear. The two application rows show the two ways in: a folder name ending
    // in .app in whatever case, known at once, or a version in the record. A file named Tool.app
    // gets neither.
    const Case cases[] = {
        {"ordinary file", fileNode("/tmp/a.txt"), nullptr, {.header = true}},
        {"hidden space", DiskNode("::hidden", "Hidden", "/"), nullptr, {.hiddenSpaceCard = true}},
        {"a synthetic id that goes on after ::hidden", DiskNode("::hiddenX", "x", "/"), nullptr,
         {.foldedItemsCard = true}},
        {"a name beginning :: with a plain id", DiskNode("/a/b", "::x", "/a/b"), nullptr, {.foldedItemsCard = true}},
        {"an application folder in capitals, before any record", folderNode("/opt/X.APP", "X.APP", "/opt/X.APP"),
         nullptr, {.header = true, .contents = true, .application = true}},
        {"a plain folder, no record yet", folderNode("/srv/data", "data", "/srv/data"), nullptr,
         {.header = true, .contents = true}},
        {"a plain folder whose record has a version", folderNode("/srv/data", "data", "/srv/data"), &versioned,
         {.header = true, .contents = true, .application = true}},
        {"a file with an origin", fileNode("/tmp/dl.zip"), &origin, {.header = true, .whereFrom = true}},
        {"a file named like an application", fileNode("/tmp/Tool.app"), nullptr, {.header = true}},
    };
    for (const Case& c : cases) EXPECT_EQ(InspectorTexts::blocks(c.node, c.details), c.expected) << c.what;
}

TEST(InspectorTexts, PlaceholdersByTier)
{
    // The switch lies between tier 1 and tier 2: up to the first record a gap reads as loading,
    // from the second on as absent.
    const ItemDetails first = record(1), second = record(2), complete = record(3);
    EXPECT_EQ(InspectorTexts::missingValueText(nullptr), kLoading);
    EXPECT_EQ(InspectorTexts::missingValueText(&first), kLoading);
    EXPECT_EQ(InspectorTexts::missingValueText(&second), kAbsent);
    EXPECT_EQ(InspectorTexts::missingValueText(&complete), kAbsent);

    const DiskNode node = fileNode("/tmp/a");
    // The node carries neither a creation date nor a mode or owner, so these rows have nothing to
    // fall back on and show the bare placeholder for each tier.
    EXPECT_EQ(rowValue(InspectorTexts::datesRows(node, nullptr), "Created"), kLoading);
    EXPECT_EQ(rowValue(InspectorTexts::datesRows(node, &first), "Created"), kLoading);
    EXPECT_EQ(rowValue(InspectorTexts::datesRows(node, &second), "Created"), kAbsent);
    EXPECT_EQ(rowValue(InspectorTexts::permissionsRows(node, &first), "Mode"), kLoading);
    EXPECT_EQ(rowValue(InspectorTexts::permissionsRows(node, &complete), "Mode"), kAbsent);
    EXPECT_EQ(rowValue(InspectorTexts::permissionsRows(node, &complete), "Owner"), kAbsent);
}

TEST(InspectorTexts, StorageRows)
{
    DiskNode node = fileNode("/tmp/a", 8192);
    // Without a record just the two rows that the node can answer itself are there. The others are
    // left out rather than shown with a placeholder.
    EXPECT_EQ(labels(InspectorTexts::storageRows(node, nullptr)), (QStringList{"Size", "Rebuildable data"}));

    ItemDetails same = record(2);
    // Equal to the node's 8192 bytes on disk, so a second size would tell the reader nothing and
    // the row stays away. The loop below tries one value under and one over, since a difference in
    // either direction must bring it back.
    same.logicalSize = 8192;
    EXPECT_FALSE(rowValue(InspectorTexts::storageRows(node, &same), "Logical size"));
    for (std::int64_t other : {100, 100'000}) {
        ItemDetails differs = record(2);
        differs.logicalSize = other;
        EXPECT_TRUE(rowValue(InspectorTexts::storageRows(node, &differs), "Logical size")) << other;
    }

    // Whether the volume can share blocks decides the wording.
    struct Frees {
        std::optional<std::string> type;
        const char* expected;
    };
    // Sizes use decimal units: 8192 / 1000 is 8.192, shown as 8.19 KB. A type that cannot share
    // blocks gets the plain "on disk" wording; an unknown type is treated like a sharing one. The
    // fuse.BTRFS case shows that neither the prefix nor the letter case matters.
    for (const Frees& c : {Frees{"ext4", "8.19 KB on disk"}, Frees{"btrfs", "Frees 8.19 KB if deleted"},
                           Frees{"fuse.BTRFS", "Frees 8.19 KB if deleted"}, Frees{std::nullopt, "Frees 8.19 KB if deleted"},
                           Frees{"xfs", "Frees 8.19 KB if deleted"}}) {
        ItemDetails details = record(2);
        details.freesIfDeletedBytes = 8192;
        details.fileSystemTypeName = c.type;
        EXPECT_EQ(rowValue(InspectorTexts::storageRows(node, &details), "Frees if deleted"), QString(c.expected))
            << c.type.value_or("(none)");
    }

    // Clone counts are 0 here: no "Clones" row.
    ItemDetails clones = record(2);
    clones.cloneInfo = CloneAccounting::CloneInfo{};
    EXPECT_FALSE(rowValue(InspectorTexts::storageRows(node, &clones), "Clones"));

    // The mount name carries the Volume row and the type merely adds to it in parentheses. A type
    // without a name, as in typeOnly, gives no row.
    ItemDetails volume = record(2);
    volume.volumeName = "/home";
    EXPECT_EQ(rowValue(InspectorTexts::storageRows(node, &volume), "Volume"), QStringLiteral("/home"));
    volume.fileSystemTypeName = "ext4";
    EXPECT_EQ(rowValue(InspectorTexts::storageRows(node, &volume), "Volume"), QStringLiteral("/home (ext4)"));
    ItemDetails typeOnly = record(2);
    typeOnly.fileSystemTypeName = "ext4";
    EXPECT_FALSE(rowValue(InspectorTexts::storageRows(node, &typeOnly), "Volume"));

    // A read-only snapshot: the map counts what it alone holds where the
    // disk's quotas say, else nothing, and the inspector says which and why.
    using platform::FileSystemSnapshots::Quotas;
    // Pairs the facts about a subvolume with the end of the sentence they must lead to; the common
    // beginning is checked once for all rows in the loop.
    struct Snapshot {
        platform::FileSystemSnapshots::SubvolumeFacts facts;
        const char* says;
    };
    // The last row has counted quotas but no size. It needs its own sentence, because neither
    // "quotas are off" nor "wait for the next scan" would be true of it.
    const Snapshot snapshots[] = {
        {{257, true, Quotas::counted, 16384}, "Its size is what it alone holds, as the disk's quotas count it."},
        {{257, true, Quotas::off, std::nullopt}, "quotas are on (btrfs quota enable), so it counts as nothing here."},
        {{257, true, Quotas::outOfDate, std::nullopt}, "counts as nothing until the next scan."},
        {{257, true, Quotas::counted, std::nullopt}, "tell no size for it, so it counts as nothing here."},
    };
    DiskNode snapshot = fileNode("/disk/.snapshots/1", 0);
    snapshot.setCategory(StorageCategory::system);
    for (const Snapshot& c : snapshots) {
        ItemDetails details = record(2);
        // The note is made by the reader's own function and then passed through the inspector's
        // text, so the wording is checked along the path it takes in use rather than against a
        // copy typed into the test.
        details.snapshotNote = ItemDetailsReader::snapshotNote(c.facts);
        const std::optional<QString> note = InspectorTexts::snapshotText(&details);
        ASSERT_TRUE(note);
        EXPECT_TRUE(note->startsWith("A read-only snapshot: it shares its files with the subvolume it was taken of"));
        EXPECT_TRUE(note->endsWith(QString::fromUtf8(c.says))) << note->toStdString();
        EXPECT_EQ(InspectorTexts::kindLine(snapshot, &details), QString::fromUtf8("System & OS \u00B7 snapshot"));
    }
    // This record has a volume but no snapshot note, and so no snapshot text.
    EXPECT_FALSE(InspectorTexts::snapshotText(&volume));

    // Rebuildable data.
    EXPECT_EQ(InspectorTexts::rebuildableDataText(node), kAbsent);
    // Three inputs decide in turn. Without the safe-to-delete flag there is a dash; with it, the
    // category picks the wording, developer data being called build artifacts and media plain
    // cache data; protection then overrides both, though the flag is still set in the last check.
    node.setIsSafeToDelete(true).setCategory(StorageCategory::developer);
    EXPECT_EQ(InspectorTexts::rebuildableDataText(node), QStringLiteral("Caches & build artifacts (can be regenerated)"));
    node.setCategory(StorageCategory::media);
    EXPECT_EQ(InspectorTexts::rebuildableDataText(node), QStringLiteral("Temporary cache data"));
    node.setIsSIPProtected(true);
    EXPECT_EQ(InspectorTexts::rebuildableDataText(node), kAbsent);
}

TEST(InspectorTexts, ContentsCountsOneLevelDown)
{
    // Children that were never set are unknown, hence the dash for folders. The file count is a
    // number of the node's own, so it reads 0 even here.
    DiskNode unloaded = folderNode("/f", "f", "/f");
    EXPECT_EQ(rowValue(InspectorTexts::contentsRows(unloaded), "Folders"), kAbsent);
    EXPECT_EQ(rowValue(InspectorTexts::contentsRows(unloaded), "Files"), QStringLiteral("0"));

    DiskNode empty = folderNode("/f", "f", "/f");
    // An empty list set on purpose is a known answer, and turns the dash into 0.
    empty.setChildren(DiskNode::Children{});
    EXPECT_EQ(rowValue(InspectorTexts::contentsRows(empty), "Folders"), QStringLiteral("0"));

    DiskNode::Children children;
    // More than a thousand, so that the grouping comma shows. The single file added afterwards
    // must not be counted among the folders: 1,235 would mean it was.
    for (int i = 0; i < 1234; ++i) {
        const std::string path = "/f/d" + std::to_string(i);
        children.push_back(folderNode(path, "d", path));
    }
    children.push_back(fileNode("/f/file"));
    DiskNode full = folderNode("/f", "f", "/f");
    full.setChildren(std::move(children));
    EXPECT_EQ(rowValue(InspectorTexts::contentsRows(full), "Folders"), QStringLiteral("1,234"));
    // The Files row comes from this count and not from the children, of which just one is a file.
    full.setFileCount(1234);
    EXPECT_EQ(rowValue(InspectorTexts::contentsRows(full), "Files"), QStringLiteral("1,234"));
}

TEST(InspectorTexts, DatesFallBackOnTheNode)
{
    DiskNode node = fileNode("/tmp/a");
    // Each source gets a time of its own, here and in the record below, so the text shown tells
    // which source it was taken from.
    const Date modified = Date(std::chrono::seconds(1'700'000'000));
    const Date accessed = Date(std::chrono::seconds(1'710'000'000));
    node.setModifiedDate(modified).setAccessedDate(accessed);
    auto rows = InspectorTexts::datesRows(node, nullptr);
    EXPECT_EQ(labels(rows), (QStringList{"Created", "Modified", "Last opened"}));
    EXPECT_EQ(rowValue(rows, "Modified"), AdvisorDates::abbreviatedDateTime(modified));
    EXPECT_EQ(rowValue(rows, "Last opened"), AdvisorDates::abbreviatedDateTime(accessed));

    ItemDetails details = record(3);
    details.lastOpenedDate = Date(std::chrono::seconds(1'720'000'000));
    details.dateAdded = Date(std::chrono::seconds(1'600'000'000));
    rows = InspectorTexts::datesRows(node, &details);
    // The record's date wins over the node's access date, 1,720,000,000 against 1,710,000,000.
    // Without a record the node's was shown above.
    EXPECT_EQ(rowValue(rows, "Last opened"), AdvisorDates::abbreviatedDateTime(*details.lastOpenedDate));
    // An extra row that comes with its value; the label list checked above, made without a record,
    // does not have it.
    EXPECT_TRUE(rowValue(rows, "Date added"));

    // The distant past is no date.
    node.setModifiedDate(distantPast);
    EXPECT_EQ(rowValue(InspectorTexts::datesRows(node, nullptr), "Modified"), kAbsent);
}

TEST(InspectorTexts, PermissionRows)
{
    DiskNode node = fileNode("/tmp/a");
    auto rows = InspectorTexts::permissionsRows(node, nullptr);
    // This order is what the rows[0] and rows[2] lookups further down depend on.
    EXPECT_EQ(labels(rows), (QStringList{"Mode", "Owner", "Your access", "Protection"}));
    // Access waits for a record, while protection can be told from the node at once, so one row
    // shows the loading mark and the other already reads Standard.
    EXPECT_EQ(rowValue(rows, "Your access"), kLoading);
    EXPECT_EQ(rowValue(rows, "Protection"), QStringLiteral("Standard"));
    node.setIsSIPProtected(true);
    EXPECT_EQ(rowValue(InspectorTexts::permissionsRows(node, nullptr), "Protection"),
              QStringLiteral("System protection"));
    // Cleared again so that the protection seen at the end of the test can come from nothing but
    // the record's own flag.
    node.setIsSIPProtected(false);

    struct Mode {
        std::optional<std::string> symbolic, octal;
        QString expected;
    };
    // Either half of the mode may be missing. Octal alone keeps its place in parentheses behind a
    // dash, giving "— (0644)", while symbolic alone drops the parentheses.
    for (const Mode& c : {Mode{"-rw-r--r--", "0644", "-rw-r--r-- (0644)"}, Mode{"-rw-r--r--", std::nullopt, "-rw-r--r--"},
                          Mode{std::nullopt, "0644", kAbsent + " (0644)"}}) {
        ItemDetails details = record(2);
        details.permissionsSymbolic = c.symbolic;
        details.permissionsOctal = c.octal;
        rows = InspectorTexts::permissionsRows(node, &details);
        EXPECT_EQ(rowValue(rows, "Mode"), c.expected);
        // The spoken label uses the symbolic form alone, so it falls back to the dash even where
        // the row shows an octal value.
        EXPECT_EQ(rows[0].accessibleLabel, "POSIX mode: " + (c.symbolic ? QString::fromStdString(*c.symbolic) : kAbsent));
    }

    ItemDetails details = record(2);
    details.ownerName = "ann";
    EXPECT_EQ(InspectorTexts::ownerText(&details), QStringLiteral("ann"));
    details.groupName = "staff";
    EXPECT_EQ(InspectorTexts::ownerText(&details), QStringLiteral("ann:staff"));
    details.userAccess = UserAccess::readOnly;
    // Locked and Access Control List are rows that exist while their flag is set and vanish
    // otherwise, unlike Mode or Owner, which stay and show a placeholder.
    details.flags.isLocked = true;
    rows = InspectorTexts::permissionsRows(node, &details);
    EXPECT_EQ(rowValue(rows, "Your access"), QStringLiteral("Read Only"));
    EXPECT_EQ(rows[2].accessibleLabel, QStringLiteral("Permissions: Read Only for you"));
    EXPECT_EQ(rowValue(rows, "Locked"), QStringLiteral("Yes"));
    EXPECT_FALSE(rowValue(rows, "Access Control List"));
    details.flags.isLocked = false;
    details.hasACL = true;
    details.flags.isSIPRestricted = true;
    rows = InspectorTexts::permissionsRows(node, &details);
    EXPECT_FALSE(rowValue(rows, "Locked"));
    EXPECT_EQ(rowValue(rows, "Access Control List"), QStringLiteral("Present"));
    EXPECT_EQ(rowValue(rows, "Protection"), QStringLiteral("System protection"));
}

TEST(InspectorTexts, ApplicationRows)
{
    EXPECT_TRUE(InspectorTexts::applicationRows(nullptr).empty());
    ItemDetails details = record(3);
    details.appVersion = "2.0";
    details.appBundleID = "org.example.Tool";
    // The enumerator's name and the text differ: this source is shown to the user as Flatpak.
    details.codeSigningSource = CodeSigningSource::appStore;
    auto rows = InspectorTexts::applicationRows(&details);
    EXPECT_EQ(labels(rows), (QStringList{"Version", "Bundle ID", "Signed by"}));
    EXPECT_EQ(rowValue(rows, "Signed by"), QStringLiteral("Flatpak"));
    EXPECT_TRUE(rows[1].monospaced);
    details.codeSigningTeam = "TEAM1";
    EXPECT_EQ(rowValue(InspectorTexts::applicationRows(&details), "Signed by"), QStringLiteral("Flatpak (TEAM1)"));
    // The team is still set, but it is an addition to the source in parentheses and does not bring
    // up the row by itself.
    details.codeSigningSource.reset();
    EXPECT_FALSE(rowValue(InspectorTexts::applicationRows(&details), "Signed by"));
}

TEST(InspectorTexts, SafetyBadgeSequence)
{
    using Kind = SafetyVerdict::Kind;
    DiskNode node = fileNode("/usr/lib/x");
    // Both flags are set against each other on purpose, so each badge below shows which of them
    // was consulted at that stage.
    node.setIsSIPProtected(true).setIsSafeToDelete(true);
    // No record: the node's own protection.
    EXPECT_EQ(InspectorTexts::safetyBadge(node, nullptr).kind, Kind::systemProtected);
    EXPECT_EQ(InspectorTexts::safetyBadge(node, nullptr).title, QStringLiteral("System Protected"));
    // The first record (trash) hands over to the node's safety.
    ItemDetails first = record(1);
    EXPECT_EQ(InspectorTexts::safetyBadge(node, &first).kind, Kind::safe);
    node.setIsSafeToDelete(false);
    EXPECT_EQ(InspectorTexts::safetyBadge(node, &first).kind, Kind::review);
    // The evaluated capability decides once it is in.
    ItemDetails second = record(2);
    second.removalCapability = RemovalCapability::blocked("no", RemovalCapability::Guard::system);
    EXPECT_EQ(InspectorTexts::safetyBadge(node, &second).kind, Kind::systemProtected);
    // Brackwyn's own rule (a folder holding other data, as Downloads) is
    // not called the system's protection, in the badge or the row.
    second.removalCapability = RemovalCapability::blocked("contains other data", RemovalCapability::Guard::brackwyn);
    EXPECT_EQ(InspectorTexts::safetyBadge(node, &second).title, QStringLiteral("Protected by Brackwyn"));
    EXPECT_EQ(rowValue(InspectorTexts::permissionsRows(node, &second), "Protection"),
              QStringLiteral("Brackwyn's safety rules"));
    // The node says safe again while the record asks for an administrator: the badge must follow
    // the record.
    node.setIsSafeToDelete(true);
    second.removalCapability = RemovalCapability::trashNeedsAdmin("root owns it");
    EXPECT_EQ(InspectorTexts::safetyBadge(node, &second).kind, Kind::needsAdmin);
    EXPECT_EQ(InspectorTexts::safetyBadge(node, &second).title, QStringLiteral("Needs Admin"));
}

TEST(InspectorTexts, KindLine)
{
    // The line is the category's label, a middle dot and the kind. The three checks separate a
    // plain folder, a folder whose name ends in .app in mixed case, and a file of such a name,
    // which stays a file.
    DiskNode apps = folderNode("/srv/Things", "Things", "/srv/Things");
    apps.setCategory(StorageCategory::apps);
    EXPECT_EQ(InspectorTexts::kindLine(apps), QStringLiteral("Applications \u00B7 folder"));
    const DiskNode bundle = folderNode("/opt/Tool.App", "Tool.App", "/opt/Tool.App");
    EXPECT_TRUE(InspectorTexts::kindLine(bundle).endsWith(QStringLiteral("\u00B7 app")));
    EXPECT_TRUE(InspectorTexts::kindLine(fileNode("/tmp/Tool.app")).endsWith(QStringLiteral("\u00B7 file")));
}

// A tile of the map is no file: its kind line says what it stands for, and
// its dates and access, which it does not have, read as absent, before
// and after its fixed record (the one the reader gives every synthetic
// item, whose defaults would otherwise read as Read & Write).
TEST(InspectorTexts, SyntheticTilesShowWhatTheyAre)
{
    const Date now = std::chrono::system_clock::now();
    DiskNode hidden(std::string(HiddenSpaceBreakdown::nodeID), "Hidden Space", std::string(HiddenSpaceBreakdown::nodeID));
    // Real dates are set on the tile although they must not be shown. Without them the dashes
    // below would prove nothing, since a node with no dates shows a dash as well.
    hidden.setSize(7'890'000'000).setCategory(StorageCategory::system).setModifiedDate(now).setAccessedDate(now);
    const DiskNode folded = foldedItemsNode("/home/ann", 12, 24'580, now);
    // A count of one, to check the singular in "1 item" beside the plural of the tile above.
    const DiskNode one = foldedItemsNode("/home/ann/x", 1, 4'096, now);
    ItemDetails fixed = record(3);
    fixed.isSynthetic = true;
    fixed.removalCapability = RemovalCapability::blocked("Synthetic system rollup cannot be removed.",
                                                         RemovalCapability::Guard::brackwyn);
    struct Case {
        DiskNode node;
        QString kindLine;
    };
    for (const Case& c : {Case{hidden, QStringLiteral("System & OS \u00B7 hidden space")},
                          Case{folded, QStringLiteral("Small items \u00B7 12 items")},
                          Case{one, QStringLiteral("Small items \u00B7 1 item")}}) {
        SCOPED_TRACE(c.node.id());
        EXPECT_EQ(InspectorTexts::kindLine(c.node), c.kindLine);
        // The element type is spelled out because a bare list of nullptr and a pointer has no
        // common type to deduce. Both passes must give the same rows, so nothing flickers when the
        // fixed record arrives.
        for (const ItemDetails* details : std::vector<const ItemDetails*>{nullptr, &fixed}) {
            const auto dates = InspectorTexts::datesRows(c.node, details);
            EXPECT_EQ(rowValue(dates, "Modified"), kAbsent);
            EXPECT_EQ(rowValue(dates, "Last opened"), kAbsent);
            EXPECT_EQ(rowValue(InspectorTexts::permissionsRows(c.node, details), "Your access"), kAbsent);
            // The size is a fact the tile does have, so it stays while dates and access read as
            // absent.
            EXPECT_EQ(rowValue(InspectorTexts::storageRows(c.node, details), "Size"),
                      QString::fromStdString(ByteFormatter::format(c.node.size())));
        }
    }
    EXPECT_FALSE(InspectorTexts::blocks(folded, &fixed).contents);
}

TEST(BlockSharing, TypeNames)
{
    using platform::BlockSharing::canShareBlocks;
    // An unknown type counts as able to share, which is why the inspector words its freed size
    // with care when the reader found no type. Known types are matched without regard to case and
    // with a "fuse." prefix allowed.
    EXPECT_TRUE(canShareBlocks(std::nullopt));
    for (const char* type : {"btrfs", "XFS", "bcachefs", "ocfs2", "fuse.btrfs"}) EXPECT_TRUE(canShareBlocks(type)) << type;
    for (const char* type : {"ext4", "tmpfs", "vfat", ""}) EXPECT_FALSE(canShareBlocks(type)) << type;
}

// --- the section over the real reader --------------------------------------------------

class SectionTest : public ::testing::Test {
protected:
    // The actions go in by position: quick look, reveal, copy, stage. Each one counts its calls in
    // the fixture, which the lambdas point back to, so a section must not outlive its test.
    NodeMetadataSection::Actions actions()
    {
        return {[this] { ++quickLooks; }, [this] { ++reveals; }, [this] { ++copies; }, [this] { ++stages; }};
    }

    // With no reader given, the section uses the real one and reads the disk; a test that wants
    // control over the records passes its own. The fixed size gives the layout a known width to
    // work with.
    std::unique_ptr<NodeMetadataSection> show(const DiskNode& node, ItemDetailsPump::Reader reader = {})
    {
        auto section = std::make_unique<NodeMetadataSection>(node, actions(), scheduler, std::move(reader));
        section->resize(300, 800);
        section->show();
        return section;
    }

    // The last tier marks the end of a read. The first operand matters, because there are no
    // details at all until the first record arrives.
    static bool complete(const NodeMetadataSection& section)
    {
        return section.details() && section.details()->tier == 3;
    }

    TempDir dir;
    // Time here stands still until a test advances it, so timed behaviour can be checked to the
    // millisecond without waiting.
    platform::ManualScheduler scheduler;
    int quickLooks = 0, reveals = 0, copies = 0, stages = 0;
};

TEST_F(SectionTest, RealFilesReadByTheRealReader)
{
    // The modes are set by chmod after creation, so the process's umask has no say in them.
    const std::string plain = dir.write("plain.txt", "hello");
    ::chmod(plain.c_str(), 0644);
    const std::string shared = dir.mkdir("shared");
    ::chmod(shared.c_str(), 01777);
    const std::string setuid = dir.write("setuid", "x");
    ::chmod(setuid.c_str(), 04644);

    struct Case {
        std::string path;
        bool folder;
        QString mode;
    };
    // The two special bits print differently. The sticky folder lets others execute, so its last
    // letter is a small t; the setuid file has no execute bit for its owner, so the S is a
    // capital.
    for (const Case& c : {Case{plain, false, "-rw-r--r-- (0644)"}, Case{shared, true, "drwxrwxrwt (1777)"},
                          Case{setuid, false, "-rwSr--r-- (4644)"}}) {
        struct stat st {};
        ASSERT_EQ(::lstat(c.path.c_str(), &st), 0);
        // st_blocks counts units of 512 bytes, so this is the space taken on disk and not the
        // length: 8 blocks make 4096 bytes for a file of five letters.
        DiskNode node = fileNode(c.path, static_cast<std::int64_t>(st.st_blocks) * 512);
        node.setIsDirectory(c.folder);
        node.setModifiedDate(Date(std::chrono::seconds(st.st_mtim.tv_sec)));
        auto section = show(node);
        ASSERT_TRUE(waitUntil([&] { return complete(*section); })) << c.path;
        EXPECT_EQ(section->value("PERMISSIONS", "Mode"), c.mode) << c.path;
        // Owner and group names differ from machine to machine, so the check asks merely for the
        // colon that joins them.
        EXPECT_TRUE(section->value("PERMISSIONS", "Owner")->contains(u':')) << c.path;
        EXPECT_EQ(section->value("DATES", "Modified"),
                  AdvisorDates::abbreviatedDateTime(Date(std::chrono::seconds(st.st_mtim.tv_sec))));
        // Not each file system records a creation time. A dash is fine here, but the loading mark
        // must be gone once the read is complete.
        EXPECT_NE(section->value("DATES", "Created"), kLoading);
        EXPECT_TRUE(section->value("STORAGE", "Volume").has_value());
        EXPECT_EQ(section->value("CONTENTS", "Files").has_value(), c.folder);
    }
}

TEST_F(SectionTest, WhereFromComesFromTheOriginAttribute)
{
    const std::string file = dir.write("download.zip", "zip");
    const std::string url = "https://example.org/download.zip";
    // The attribute can be refused by the file system under the temporary folder, in which case
    // there is nothing to read back and the test is skipped.
    if (::setxattr(file.c_str(), "user.xdg.origin.url", url.data(), url.size(), 0) != 0)
        GTEST_SKIP() << "this file system takes no user attributes";
    auto section = show(fileNode(file));
    ASSERT_TRUE(waitUntil([&] { return complete(*section); }));
    ASSERT_TRUE(section->blocks().whereFrom);
    const auto& last = section->sections().back();
    EXPECT_EQ(last.title, QStringLiteral("WHERE FROM"));
    EXPECT_EQ(last.lines, std::vector<QString>{QString::fromStdString(url)});
}

// A read-only snapshot on a real btrfs disk (loop-mounted in a mount
// namespace of the test's own): the inspector calls it a snapshot and says,
// whole, why the map counts it as nothing (the disk's quotas are off).
TEST_F(SectionTest, ASnapshotSaysWhyItCountsAsNothing)
{
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a disk image needs the administrator";
    // The test runs itself a second time inside a mount namespace. The outer run passes on that
    // result and returns, so just the inner one gets to the mount below and the machine's own
    // mounts are left alone.
    if (!insidePrivateMounts()) {
        const PrivateMountsRun inside = runInPrivateMounts();
        if (!inside.ran) GTEST_SKIP() << "no private mount namespace here: " << inside.output;
        EXPECT_TRUE(inside.passed) << inside.output;
        return;
    }
    // The shift gives 134,217,728 bytes, an image of 128 MiB.
    const LoopDisk scratch = loopMountedImage(dir.path(), "btrfs", 128 << 20, {"-q", "-f"});
    if (!scratch.failure.empty()) GTEST_SKIP() << scratch.failure;
    const std::string& disk = scratch.mountPoint;
    ASSERT_EQ(runProgram({"btrfs", "subvolume", "create", disk + "/data"}), "");
    // The -r makes the snapshot read-only. It is taken while the subvolume is still empty; the
    // file written further down goes into the subvolume afterwards and is not part of the
    // snapshot.
    ASSERT_EQ(runProgram({"btrfs", "subvolume", "snapshot", "-r", disk + "/data", disk + "/daily"}), "");

    // The snapshot as the map has it, from a real scan of the disk.
    TraversalScanner scanner(ScanTargetType::singleFolder, SchedulingClass::userInitiated);
    auto store = std::make_shared<ScanStore>(ScanTree(1024), platform::ChangeHistory::currentEventID(), disk, false);
    ASSERT_TRUE(scanner.scan(disk, store, TraversalScanner::PassOptions{}).has_value());
    store->markComplete();
    // The tree is read inside the callback, which hands back a projection of it to search
    // afterwards.
    const std::optional<FolderSnapshot> top = store->inspectTree([&](const ScanTree& tree) {
        return TreeProjector::snapshot(tree, disk, disk, ProjectionBudget{100, 2, 0, 500}, 1, 1, std::nullopt,
                                       Date{});
    });
    ASSERT_TRUE(top && top->root.children());
    const auto daily = std::find_if(top->root.children()->begin(), top->root.children()->end(),
                                    [](const DiskNode& child) { return child.name() == "daily"; });
    ASSERT_NE(daily, top->root.children()->end());
    // A copy, so the later checks work on the node itself rather than on an iterator into the
    // projection.
    const DiskNode snapshot = *daily;
    EXPECT_TRUE(snapshot.isSnapshot());
    auto section = show(snapshot);
    ASSERT_TRUE(waitUntil([&] { return complete(*section); }));
    EXPECT_EQ(section->kindLabel()->text(), QString::fromUtf8("System & OS \u00B7 snapshot"));

    // One kind, one symbol and one verdict wherever it shows: the list's
    // Kind column and name symbol, Quick Look's kind and protection row
    // under its badge, and the inspector's badge (the list and Quick Look
    // once called it "Other" with a file's symbol, and Quick Look's
    // protection row said "Standard" under "Protected by Brackwyn").
    ASSERT_TRUE(section->details().has_value());
    // Points into the section's current record, so it is good as long as this section keeps that
    // record. The loop near the end uses the same name for a section of its own.
    const ItemDetails* details = &*section->details();
    EXPECT_EQ(DiskList::kindLabel(snapshot), QStringLiteral("Snapshot"));
    EXPECT_EQ(DiskList::nameSymbol(snapshot), systemImage(SmartLens::snapshots));
    EXPECT_EQ(nodeSymbol(snapshot, false), systemImage(SmartLens::snapshots));
    EXPECT_EQ(QuickLookTexts::kindText(snapshot), QStringLiteral("Snapshot"));
    QuickLookTexts::GridInputs grid;
    // The inputs hold plain pointers, and both the node and the record must stay alive until the
    // rows are made.
    grid.node = &snapshot;
    grid.details = details;
    std::map<QString, QString> quickLook;
    // Keyed by title so that single rows can be looked up. The later check for a missing row uses
    // count, because operator[] would add the very entry it is asked about.
    for (const QuickLookTexts::GridRow& row : QuickLookTexts::gridRows(grid)) quickLook[row.title] = row.value;
    EXPECT_EQ(quickLook[QStringLiteral("Kind")], QStringLiteral("Snapshot"));
    EXPECT_EQ(quickLook[QStringLiteral("Protection")], QStringLiteral("Brackwyn's safety rules"));
    EXPECT_EQ(quickLook.count(QStringLiteral("Frees if deleted")), 0u);
    EXPECT_EQ(QuickLookTexts::safetyPill(snapshot, details).title, QStringLiteral("Protected by Brackwyn"));
    EXPECT_EQ(InspectorTexts::safetyBadge(snapshot, details).title, QStringLiteral("Protected by Brackwyn"));
    // The lens lists it as the same kind.
    const SnapshotListing listed = LocalSnapshotsService().snapshotListing(disk).get();
    ASSERT_TRUE(listed.nodes.has_value());
    // An empty list would let the loop below pass without checking a single node.
    ASSERT_FALSE(listed.nodes->empty());
    for (const DiskNode& node : *listed.nodes) EXPECT_EQ(DiskList::kindLabel(node), QStringLiteral("Snapshot"));
    const auto found = std::find_if(section->sections().begin(), section->sections().end(),
                                    [](const NodeMetadataSection::Section& s) { return s.title == "SNAPSHOT"; });
    ASSERT_NE(found, section->sections().end());
    ASSERT_EQ(found->lines.size(), 1u);
    EXPECT_TRUE(found->lines[0].endsWith("so it counts as nothing here.")) << found->lines[0].toStdString();
    EXPECT_EQ(found->lineLimit, 0);

    // A plain folder of the disk is none.
    auto plain = show(fileNode(disk + "/data", 0).setIsDirectory(true));
    ASSERT_TRUE(waitUntil([&] { return complete(*plain); }));
    for (const auto& s : plain->sections()) EXPECT_NE(s.title, "SNAPSHOT");

    // No removal road offers a subvolume's top folder, the snapshot or the
    // subvolume it was taken of (no move or unlink takes one): not the
    // inspector's details, not the cleanup's verdict that staging, reviews
    // and the purge ask, nor the capability the menus ask. What lies inside
    // is offered as any file.
    std::ofstream(disk + "/data/kept.txt") << "kept";
    struct Row {
        std::string path;
        bool folder;
        const char* refusal;  // the start of the sentence; none: offered
    };
    const Row rows[] = {
        {disk + "/daily", true, "It's a read-only btrfs snapshot: only the file system's own tools delete it"},
        {disk + "/data", true, "It's a btrfs subvolume: remove the items inside it"},
        {disk + "/data/kept.txt", false, nullptr},
    };
    // Four askers are compared for each path: the cleanup's validation, the collector, the
    // capability evaluated afresh and the one in the inspector's record. A rule added to just one
    // of them shows up here as a difference.
    const CleanupService cleanup;
    CollectorViewModel collector(std::make_shared<CleanupService>());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        DiskNode node = fileNode(row.path, 4).setIsDirectory(row.folder);
        auto details = show(node);
        ASSERT_TRUE(waitUntil([&] { return complete(*details); }));
        const std::expected<void, PathSafetyError> verdict = cleanup.validate(node);
        const RemovalCapability capability = RemovalCapability::evaluate(row.path, false);
        const RemovalCapability shown = details->details()->removalCapability;
        const std::optional<std::string> stagingRefusal = collector.refusalReason(node);
        if (!row.refusal) {
            EXPECT_TRUE(verdict.has_value());
            EXPECT_EQ(stagingRefusal, std::nullopt);
            // Staging is tried for real and not merely asked about, so that a missing refusal and
            // an accepted item are proved together.
            EXPECT_TRUE(collector.insert(node));
            EXPECT_NE(capability.kind(), RemovalCapability::Kind::blocked);
            EXPECT_NE(shown.kind(), RemovalCapability::Kind::blocked);
            continue;
        }
        ASSERT_FALSE(verdict.has_value());
        EXPECT_TRUE(verdict.error().message().starts_with(row.refusal)) << verdict.error().message();
        // The collector must repeat the cleanup's sentence word for word, and so must both
        // capabilities below; the table itself pins just the beginning.
        EXPECT_EQ(stagingRefusal, verdict.error().message());
        EXPECT_FALSE(collector.insert(node));
        for (const RemovalCapability& road : {capability, shown}) {
            EXPECT_EQ(road.kind(), RemovalCapability::Kind::blocked);
            EXPECT_EQ(road.reason(), verdict.error().message());
        }
    }
}

TEST_F(SectionTest, AnAccessControlListShows)
{
    const std::string file = dir.write("shared.txt", "x");
    // An entry for a named user goes beyond what the plain mode bits can express, so the file gets
    // a true access control list. A failing command, whatever the reason, skips the test.
    const int status = std::system(("setfacl -m u:nobody:r '" + file + "' 2>/dev/null").c_str());
    if (status != 0) GTEST_SKIP() << "setfacl is missing or the file system has no access control lists";
    auto section = show(fileNode(file));
    ASSERT_TRUE(waitUntil([&] { return complete(*section); }));
    EXPECT_EQ(section->value("PERMISSIONS", "Access Control List"), QStringLiteral("Present"));
}

TEST_F(SectionTest, AnUnreadableItemShowsPlaceholders)
{
    const std::string closed = dir.mkdir("closed");
    const std::string inside = dir.write("closed/secret", "s");
    ::chmod(closed.c_str(), 0700);
    // The child gives up its privileges, so the folder closed to all but its owner hides the file
    // inside. It reports by string: an empty one is success, and the text of a failure says which
    // check went wrong.
    const ChildResult result = runInChild(
        [&]() -> std::string {
            struct stat owner {};
            // Still the folder's owner (not run as root): nothing is hidden.
            if (::stat(closed.c_str(), &owner) == 0 && owner.st_uid == ::geteuid()) return {};
            // The reader is called directly and writes into this channel; the loop after it drains
            // what was sent and keeps the last record, the fullest one.
            platform::Channel<ItemDetails> stream;
            const auto environment = ItemDetailsEnvironment::running();
            const DiskNode node = fileNode(inside);
            ItemDetailsReader::readDetails(ItemDetailsReader::initialValues(node, environment.apps.layout), stream, {},
                                           environment);
            std::optional<ItemDetails> last;
            while (auto next = stream.tryReceive()) last = std::move(next);
            // Tier 2 is enough, since from there on gaps read as absent and no longer as loading.
            if (!last || last->tier < 2) return "no complete record";
            // The size must still be the one the node brought from the scan: the failed read may
            // not replace or blank it, so the row is compared with the one made without a record.
            if (*InspectorTexts::storageRows(node, &*last).begin() != InspectorTexts::storageRows(node, nullptr)[0])
                return "size row changed";
            const auto rows = InspectorTexts::permissionsRows(node, &*last);
            if (rows[0].value != kAbsent) return "mode is " + rows[0].value.toStdString();
            if (rows[1].value != kAbsent) return "owner is " + rows[1].value.toStdString();
            return {};
        },
        true);
    if (!result.ran) GTEST_SKIP() << "could not drop privileges";
    EXPECT_EQ(result.exitCode, 0);
}

// A reader whose channels the test feeds by hand.
struct ManualReader {
    // Keyed by node id. A second read of the same id replaces the entry, so a test that wants to
    // look at the earlier channel afterwards must hold on to it itself.
    std::map<std::string, std::shared_ptr<platform::Channel<ItemDetails>>> streams;
    // Counts reads begun, which lets a test tell a kept read from a restarted one.
    int started = 0;
    ItemDetailsPump::Reader reader()
    {
        // The returned function points back to this object, so it has to outlive the section it is
        // given to. The tests declare it first, which makes it the last to go.
        return [this](const DiskNode& node) {
            ++started;
            auto stream = std::make_shared<platform::Channel<ItemDetails>>();
            streams[std::string(node.id())] = stream;
            return stream;
        };
    }
};

TEST_F(SectionTest, ARecordOfTheItemLeftBehindIsDropped)
{
    ManualReader manual;
    const DiskNode a = fileNode("/tmp/a"), b = fileNode("/tmp/b");
    auto section = show(a, manual.reader());
    ItemDetails recordA = record(1);
    recordA.path = "/tmp/a";
    manual.streams["/tmp/a"]->send(recordA);
    ASSERT_TRUE(waitUntil([&] { return section->details().has_value(); }));

    // A's next record is on its way when B is selected.
    ItemDetails lateA = record(3);
    lateA.path = "/tmp/a";
    manual.streams["/tmp/a"]->send(lateA);
    section->setNode(b);
    EXPECT_TRUE(manual.streams["/tmp/a"]->isEnded()) << "the read of A is cancelled";
    // That something does not happen cannot be waited for, so the event loop gets 30 ms in which
    // the late record would have come through.
    QTest::qWait(30);
    EXPECT_EQ(section->details()->tier, 1) << "A's late record is dropped";
    EXPECT_EQ(section->details()->path, "/tmp/a") << "A's earlier record stays until B's first";
    EXPECT_EQ(section->node().id(), "/tmp/b") << "the header follows B at once";
    ItemDetails recordB = record(1);
    recordB.path = "/tmp/b";
    manual.streams["/tmp/b"]->send(recordB);
    ASSERT_TRUE(waitUntil([&] { return section->details()->path == "/tmp/b"; }));

    // The same node again keeps the read and its details.
    const auto readOfB = manual.streams["/tmp/b"];
    section->setNode(b);
    EXPECT_EQ(manual.started, 2);
    EXPECT_FALSE(readOfB->isEnded());

    // The same path with a new size or date is the item changed, or another
    // one in its place: read again, B's record shown until the new one's
    // first arrives.
    DiskNode bigger = b;
    bigger.setSize(1'000'000);
    section->setNode(bigger);
    EXPECT_EQ(manual.started, 3);
    EXPECT_TRUE(readOfB->isEnded());
    EXPECT_EQ(section->details()->path, "/tmp/b");
    // The new node's size shows at once, before its first record, while the details are still
    // those of the earlier read.
    EXPECT_EQ(section->value("STORAGE", "Size"), QStringLiteral("1 MB"));
    ItemDetails recordBigger = record(1);
    recordBigger.path = "/tmp/b";
    // The path is the same as before, so the size on disk is what tells the new record from the
    // one still shown.
    recordBigger.sizeOnDisk = 1'000'000;
    manual.streams["/tmp/b"]->send(recordBigger);
    ASSERT_TRUE(waitUntil([&] { return section->details()->sizeOnDisk == 1'000'000; }));
    // The size stays and the date alone changes, to show that either one is enough to start a
    // fresh read.
    DiskNode newer = bigger;
    newer.setModifiedDate(Date(std::chrono::seconds(1'700'000'000)));
    section->setNode(newer);
    EXPECT_EQ(manual.started, 4);
}

// The fact sections keep their labels from record to record: what they
// show must still be exactly the sections' texts when rows, lines and
// whole sections come and go.
TEST_F(SectionTest, FactLabelsFollowEveryRecordInPlace)
{
    ManualReader manual;
    const DiskNode file = fileNode("/tmp/a.txt");
    auto section = show(file, manual.reader());
    // Built anew from the sections on each call: title, then label and value of each row, then the
    // lines. That is the order in which the shown texts must come.
    const auto expected = [&] {
        QStringList texts;
        for (const NodeMetadataSection::Section& s : section->sections()) {
            texts << s.title;
            for (const MetadataRow& row : s.rows) texts << row.label << row.value;
            for (const QString& line : s.lines) texts << line;
        }
        return texts;
    };
    // The section gives its value labels this object name. The search returns pointers, so
    // comparing two results compares the widgets themselves and not their texts.
    const auto values = [&] { return section->findChildren<QLabel*>(QStringLiteral("value")); };
    EXPECT_EQ(section->shownFactTexts(), expected());

    // Fuller records of the same file: the same labels take the new values.
    const QList<QLabel*> before = values();
    ItemDetails second = record(2);
    second.path = "/tmp/a.txt";
    // Same rows as without a record, with values in place of the loading marks, so the labels can
    // be kept and merely given new text.
    second.permissionsSymbolic = "-rw-r--r--";
    second.permissionsOctal = "0644";
    second.ownerName = "ann";
    second.groupName = "staff";
    manual.streams["/tmp/a.txt"]->send(second);
    ASSERT_TRUE(waitUntil([&] { return section->details() && section->details()->tier == 2; }));
    EXPECT_EQ(section->shownFactTexts(), expected());
    EXPECT_EQ(values(), before) << "no label is made again for a record of the same shape";

    // WHERE FROM's lines and an application's block come, then go with
    // the next item; a folder adds CONTENTS.
    ItemDetails third = second;
    third.tier = 3;
    third.whereFrom = {"https://example.org/a.txt", "https://example.org/"};
    // A version brings in the application block even for a plain file, so one record makes two
    // blocks appear together.
    third.appVersion = "2.1";
    manual.streams["/tmp/a.txt"]->send(third);
    ASSERT_TRUE(waitUntil([&] { return section->details()->tier == 3; }));
    ASSERT_TRUE(section->blocks().whereFrom);
    ASSERT_TRUE(section->blocks().application);
    EXPECT_EQ(section->shownFactTexts(), expected());

    DiskNode folder = folderNode("/tmp/f", "f", "/tmp/f");
    folder.setChildren(DiskNode::Children{fileNode("/tmp/f/x", 10)});
    section->setNode(folder);
    ItemDetails folderRecord = record(2);
    folderRecord.path = "/tmp/f";
    folderRecord.isDirectory = true;
    manual.streams["/tmp/f"]->send(folderRecord);
    ASSERT_TRUE(waitUntil([&] { return section->details()->path == "/tmp/f"; }));
    ASSERT_TRUE(section->blocks().contents);
    EXPECT_FALSE(section->blocks().whereFrom);
    EXPECT_EQ(section->shownFactTexts(), expected());

    // Back to the file without waiting for a record: the labels must fit the new item's sections
    // straight away.
    section->setNode(file);
    EXPECT_EQ(section->shownFactTexts(), expected());
    // What is left over is gone, not merely hidden.
    QCoreApplication::processEvents();
    // Each row has one value label, so equal counts mean that none was left behind. A label that
    // was hidden and not removed would still be found and counted.
    std::size_t rows = 0;
    for (const NodeMetadataSection::Section& s : section->sections()) rows += s.rows.size();
    EXPECT_EQ(static_cast<std::size_t>(values().size()), rows);
}

TEST_F(SectionTest, CopiedAcknowledgementEndsAfterTheFirstPress)
{
    ManualReader manual;
    auto section = show(fileNode("/tmp/a"), manual.reader());
    QTest::mouseClick(section->copyChip(), Qt::LeftButton);
    EXPECT_TRUE(section->isCopied());
    EXPECT_EQ(section->copyChip()->accessibleName(), QStringLiteral("Path copied to clipboard"));
    // The presses come at 0 and 1000 ms. At 1499 ms the acknowledgement still stands and at 1500
    // ms it ends, so the second press reaches the host but does not extend it.
    scheduler.advance(1000ms);
    QTest::mouseClick(section->copyChip(), Qt::LeftButton);
    EXPECT_EQ(copies, 2);
    scheduler.advance(499ms);
    EXPECT_TRUE(section->isCopied());
    scheduler.advance(1ms);
    EXPECT_FALSE(section->isCopied()) << "1.5 s after the first press";
    EXPECT_EQ(section->copyChip()->accessibleName(), QStringLiteral("Copy Path"));
    // This goes to 2500 ms, where a timer started by the second press would have run out; nothing
    // may change there.
    scheduler.advance(1000ms);
    EXPECT_FALSE(section->isCopied());

    // A new item within the acknowledgement keeps it.
    QTest::mouseClick(section->copyChip(), Qt::LeftButton);
    section->setNode(fileNode("/tmp/b"));
    EXPECT_TRUE(section->isCopied());
}

TEST_F(SectionTest, HeaderChipsAndCardsCallTheHost)
{
    ManualReader manual;
    auto section = show(fileNode("/tmp/a"), manual.reader());
    QTest::mouseClick(section->quickLookBar(), Qt::LeftButton);
    QTest::mouseClick(section->revealChip(), Qt::LeftButton);
    QTest::mouseClick(section->stageChip(), Qt::LeftButton);
    EXPECT_EQ(quickLooks, 1);
    EXPECT_EQ(reveals, 1);
    EXPECT_EQ(stages, 1);
    EXPECT_EQ(section->revealChip()->accessibleName(), QStringLiteral("Show in Files"));

    // A hidden-space item replaces the header by a card, so the quick look bar is gone and the
    // card's link takes its place.
    section->setNode(DiskNode("::hidden", "Hidden Space", "/"));
    QCoreApplication::processEvents();
    EXPECT_EQ(section->quickLookBar(), nullptr);
    ASSERT_NE(section->cardLink(), nullptr);
    EXPECT_EQ(section->cardLink()->objectName(), QStringLiteral("inspector.hiddenSpace.explain"));
    QTest::mouseClick(section->cardLink(), Qt::LeftButton);
    // The card's link calls the same action as the bar did, hence the second count.
    EXPECT_EQ(quickLooks, 2);
    section->setNode(DiskNode("::smaller:/x", "3 smaller items", "/x"));
    EXPECT_EQ(section->cardLink()->objectName(), QStringLiteral("inspector.folded.show"));
}

// --- application icons -----------------------------------------------------------------

TEST(AppIcon, OneReadPerPathProcessWide)
{
    // Names an icon that is not expected to exist, so the views must count as loaded even when
    // there is no picture to show.
    AppIconView::setIconNameReader([](const std::string&) { return std::optional<std::string>("no-such-icon-name"); });
    // Two sizes of one path share a single read: the key is the path and not the size. Nothing is
    // read until a view is shown.
    AppIconView first("/opt/Tool.app", 48), second("/opt/Tool.app", 32);
    EXPECT_FALSE(first.isLoaded());
    first.show();
    second.show();
    ASSERT_TRUE(waitUntil([&] { return first.isLoaded() && second.isLoaded(); }));
    EXPECT_EQ(AppIconView::readCount(), 1);
    AppIconView third("/opt/Tool.app", 16);
    third.show();
    EXPECT_TRUE(third.isLoaded()) << "from the cache at once";
    EXPECT_EQ(AppIconView::readCount(), 1);
    // The reader is set for the whole process, so it is put back for the tests that follow.
    AppIconView::setIconNameReader({});
}

// --- inspector -------------------------------------------------------------------------

class InspectorViewTest : public ::testing::Test {
protected:
    // Choosing a tab merely writes to the fixture's variable; the view does not switch by itself.
    // The test plays the host and must hand the choice back with setActiveTab.
    std::unique_ptr<InspectorView> make(std::optional<DiskNode> node)
    {
        auto view = std::make_unique<InspectorView>(
            std::move(node), tab, [this](InspectorTab chosen) { tab = chosen; }, InspectorView::Actions{},
            InspectorView::Services{nullptr, &scheduler, nullptr, manual.reader()});
        view->resize(320, 700);
        view->show();
        return view;
    }

    InspectorTab tab = InspectorTab::info;
    platform::ManualScheduler scheduler;
    ManualReader manual;
};

TEST_F(InspectorViewTest, PlaceholderUnderThePickerOnBothTabs)
{
    auto view = make(std::nullopt);
    ASSERT_NE(view->placeholder(), nullptr);
    EXPECT_EQ(view->placeholder()->titleLabel()->text(), QStringLiteral("No Item Selected"));
    EXPECT_EQ(view->placeholder()->descriptionLabel()->text(),
              QStringLiteral("Select a folder or file to see its details and ask Divo Zoruziv about it."));
    QTest::mouseClick(view->picker()->segment(InspectorTab::advisor), Qt::LeftButton);
    EXPECT_EQ(tab, InspectorTab::advisor);
    view->setActiveTab(tab);
    // The placeholder depends on there being no item, not on the tab, so it must survive the
    // switch.
    EXPECT_NE(view->placeholder(), nullptr);
    EXPECT_TRUE(view->picker()->segment(InspectorTab::advisor)->isSelected());

    // The chosen tab's content once an item is selected, and kept across
    // selections.
    view->setActiveTab(InspectorTab::info);
    view->setNode(fileNode("/tmp/a"));
    EXPECT_EQ(view->placeholder(), nullptr);
    ASSERT_NE(view->details(), nullptr);
    // Remembered to show that a new selection is given to the same section instead of a newly
    // built one.
    NodeMetadataSection* section = view->details();
    view->setNode(fileNode("/tmp/b"));
    EXPECT_EQ(view->details(), section);
    EXPECT_EQ(section->node().id(), "/tmp/b");
    EXPECT_EQ(view->activeTab(), InspectorTab::info);
}

TEST(InspectorLayout, WidthsAndFills)
{
    // The margins take 28 from the width, so 320 leaves 292. Narrower panes stop at 0: a width of
    // 10 must not give -18.
    for (auto [width, expected] : {std::pair{320.0, 292.0}, {28.0, 0.0}, {10.0, 0.0}, {0.0, 0.0}})
        EXPECT_EQ(InspectorView::detailsWidth(width), expected) << width;
    // The first argument decides alone when it is true; the second adds its fainter fill just when
    // the first is false.
    EXPECT_EQ(InspectorTabSegment::fillOpacity(true, true), 0.12);
    EXPECT_EQ(InspectorTabSegment::fillOpacity(true, false), 0.12);
    EXPECT_EQ(InspectorTabSegment::fillOpacity(false, true), 0.05);
    EXPECT_EQ(InspectorTabSegment::fillOpacity(false, false), 0.0);
    EXPECT_EQ(InspectorTabs::fromRaw("advisor"), InspectorTab::advisor);
    // Raw names are matched exactly, so a capital letter makes the name unknown instead of
    // choosing a tab.
    EXPECT_EQ(InspectorTabs::fromRaw("Advisor"), std::nullopt);
}

TEST_F(InspectorViewTest, SegmentsAnswerAnywhereAndFromTheKeyboard)
{
    auto view = make(fileNode("/tmp/a"));
    InspectorTabSegment* advisor = view->picker()->segment(InspectorTab::advisor);
    // A corner of the segment, far from its label.
    QTest::mouseClick(advisor, Qt::LeftButton, {}, QPoint(2, advisor->height() - 2));
    EXPECT_EQ(tab, InspectorTab::advisor);
    view->setActiveTab(tab);
    EXPECT_EQ(view->details(), nullptr) << "switching tabs drops the details";

    // Tab moves between the segments, Space chooses.
    InspectorTabSegment* info = view->picker()->segment(InspectorTab::info);
    // Keyboard focus needs an active window, so the test waits for that before it sends keys.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    info->setFocus();
    QTest::keyClick(info, Qt::Key_Space);
    EXPECT_EQ(tab, InspectorTab::info);
    QTest::keyClick(info, Qt::Key_Tab);
    EXPECT_TRUE(advisor->hasFocus());
    QTest::keyClick(advisor, Qt::Key_Space);
    EXPECT_EQ(tab, InspectorTab::advisor);
}

}  // namespace

// A download address far longer than the pane shows on two lines at most:
// its beginning on the first, its end on the second after "…", every line
// inside the pane; a short one shows whole.
TEST_F(SectionTest, ALongOriginLosesItsMiddleOnTwoLines)
{
    // This test stands outside the unnamed namespace but can still use the fixture and helpers,
    // whose names are visible throughout the same file.
    ManualReader manual;
    const DiskNode file = fileNode("/tmp/dl.iso");
    auto section = show(file, manual.reader());
    // Three hundred letters without a break in the middle, so the text cannot fit by wrapping and
    // must lose some of them.
    const QString longAddress = QStringLiteral("https://downloads.example.org/releases/") + QString(300, QLatin1Char('x')) +
                                QStringLiteral("/debian-12.5.0-amd64-DVD-1.iso");
    ItemDetails details = record(3);
    details.path = "/tmp/dl.iso";
    details.whereFrom = {longAddress.toStdString(), "https://example.org/"};
    manual.streams["/tmp/dl.iso"]->send(details);
    ASSERT_TRUE(waitUntil([&] { return complete(*section); }));
    QCoreApplication::processEvents();
    const QList<LineLimitedLabel*> lines = section->findChildren<LineLimitedLabel*>(QStringLiteral("whereFrom"));
    ASSERT_EQ(lines.size(), 2);
    // The order in which the two labels are found is not relied on; the full text, kept apart from
    // the shortened one, tells them apart.
    const LineLimitedLabel* line = lines[0]->fullText() == longAddress ? lines[0] : lines[1];
    // The label puts the line break into its text itself, so splitting there gives the lines
    // exactly as drawn.
    const QStringList shown = line->text().split(QLatin1Char('\n'));
    ASSERT_EQ(shown.size(), 2) << line->text().toStdString();
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("https://downloads.example.org/"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[1].startsWith(QChar(0x2026))) << shown[1].toStdString();
    EXPECT_TRUE(shown[1].endsWith(QStringLiteral("debian-12.5.0-amd64-DVD-1.iso"))) << shown[1].toStdString();
    const QFontMetrics metrics(line->font());
    // Each line is measured in the label's own font, so the check holds whatever font the platform
    // supplies.
    for (const QString& text : shown) EXPECT_LE(metrics.horizontalAdvance(text), line->width());
    // Bounds the height from both sides: room for two lines, with 2 pixels to spare, and not so
    // little that the second would be cut off.
    EXPECT_LE(line->height(), 2 * metrics.lineSpacing() + 2);
    EXPECT_GE(line->height(), 2 * metrics.height());
    EXPECT_TRUE(line->toolTip().contains(QStringLiteral("debian-12.5.0-amd64-DVD-1.iso")));
    const LineLimitedLabel* shortLine = line == lines[0] ? lines[1] : lines[0];
    EXPECT_EQ(shortLine->text(), QStringLiteral("https://example.org/"));
}
