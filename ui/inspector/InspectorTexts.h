#pragma once

// What the inspector's item details say about one item, as plain values:
// the rows of each fact section, the safety badge and the kind line. Each
// is a function of the map node and the details loaded so far (none, or
// the latest record), so the widgets only lay them out and the rules are
// tested as tables without a window.
//
// Two placeholders stand in for values: "…" while a value is still being
// read (no record yet, or only the one built from the node), "—" once the
// file-system facts are in and the value does not exist.

#include "model/Date.h"
#include "model/DiskNode.h"
#include "services/ItemDetails.h"
#include "ui/kit/SafetyBadge.h"

#include <QColor>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::InspectorTexts {

inline constexpr std::string_view loadingText = "\u2026";
inline constexpr std::string_view absentText = "\u2014";

// An id or a name beginning "::": hidden space or folded small items.
bool isSynthetic(const DiskNode& node);
// The synthetic node whose id is exactly "::hidden".
bool isHiddenSpace(const DiskNode& node);
// An application root by its path alone, and a folder: the kind row's
// icon and word and the APPLICATION section ask for a folder.
bool isApplicationFolder(const DiskNode& node);

QString missingValueText(const ItemDetails* details);

struct MetadataRow {
    QString label;
    QString value;
    bool monospaced = false;
    // What a screen reader says for the row: "label: value" unless a row
    // says otherwise.
    QString accessibleLabel;
    friend bool operator==(const MetadataRow&, const MetadataRow&) = default;
};

QString rebuildableDataText(const DiskNode& node);
// What deleting the item frees, in the wording of its volume (freed space
// where blocks can be shared, else "<size> on disk"); nothing without the
// figure, and nothing for an item the removal refuses.
std::optional<QString> freesIfDeletedText(const DiskNode& node, const ItemDetails* details);
// Why that figure is smaller than the size, where hard links outside the
// item keep files on disk: "Another hard link keeps this file's 524.29 MB
// on disk.", "1 file also has a hard link outside this folder, which keeps
// its … on disk."; nothing otherwise, and nothing where no figure shows.
std::optional<QString> keptByLinksText(const DiskNode& node, const ItemDetails* details);
// The same in a few words beside the figure: "(kept by another hard
// link)", "(1 file kept by a hard link outside)".
std::optional<QString> keptByLinksCaption(const DiskNode& node, const ItemDetails* details);
// Whether what deleting the item frees may change while the item itself
// does not (another hard link made or removed): a regular file's figure,
// and a folder's whose figure hard links keep down.
bool dependsOnLinks(const DiskNode& node, const ItemDetails* details);
QString ownerText(const ItemDetails* details);
// "—" for the distant past, else the abbreviated date and short time.
QString dateText(Date date);

std::vector<MetadataRow> storageRows(const DiskNode& node, const ItemDetails* details);
std::vector<MetadataRow> contentsRows(const DiskNode& node);
std::vector<MetadataRow> datesRows(const DiskNode& node, const ItemDetails* details);
std::vector<MetadataRow> permissionsRows(const DiskNode& node, const ItemDetails* details);
std::vector<MetadataRow> applicationRows(const ItemDetails* details);

QString userAccessTitle(UserAccess access);
QString codeSigningTitle(CodeSigningSource source);

// The one safety verdict of the item (services/SafetyVerdict), as every
// view shows it.
SafetyBadge safetyBadge(const DiskNode& node, const ItemDetails* details);

// "Image · file" for a file (its kind, as every view names it);
// "Developer / Code · folder" for a folder (its category); what a tile of
// the map stands for: "System & OS · hidden space", "Small items · 12
// items".
QString kindLine(const DiskNode& node, const ItemDetails* details = nullptr);

// A read-only snapshot's sentence: what the map counts of it and why;
// nothing for any other item.
std::optional<QString> snapshotText(const ItemDetails* details);

// Which blocks the section shows, in order.
struct Blocks {
    bool header = false;
    bool hiddenSpaceCard = false;
    bool foldedItemsCard = false;
    bool contents = false;
    bool application = false;
    bool whereFrom = false;
    friend bool operator==(const Blocks&, const Blocks&) = default;
};
Blocks blocks(const DiskNode& node, const ItemDetails* details);

}  // namespace brackwyn::InspectorTexts
