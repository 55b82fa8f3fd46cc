/*
 * Turns a scanned node and its optional details record into the words of an inspector: label and
 * value rows by section, a kind line, a badge, and flags for which blocks apply. The functions
 * keep no state between calls, so they can be asked again whenever a fuller details record
 * arrives. A null details pointer is accepted throughout; depending on the value, a gap becomes
 * the loading text, the absent text or no row at all. The texts about hard links form a chain,
 * freesIfDeletedText, then keptByLinksText, then keptByLinksCaption, where each link answers only
 * if the one before it did.
 */
#include "ui/inspector/InspectorTexts.h"

#include "config/Formatting.h"
#include "model/InstalledApp.h"
#include "platform/AppRoots.h"
#include "platform/BlockSharing.h"
#include "scan/engine/CloneAccounting.h"
#include "ui/advisor/AdvisorDates.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

namespace brackwyn::InspectorTexts {

namespace {

MetadataRow row(QString label, QString value, bool monospaced = false)
{
    // Joined before the return because label and value are moved from there. A braced list is
    // evaluated left to right, so joining them as its last element would read strings already
    // emptied.
    QString accessible = label + QStringLiteral(": ") + value;
    return {std::move(label), std::move(value), monospaced, std::move(accessible)};
}

QString bytesText(std::int64_t bytes) { return displayText(ByteFormatter::format(bytes)); }

}  // namespace

// Either mark is enough: a "::" at the start of the id or of the name. Callers use this to keep
// map tiles away from answers that only make sense for something on disk.
bool isSynthetic(const DiskNode& node) { return node.id().starts_with("::") || node.name().starts_with("::"); }

bool isHiddenSpace(const DiskNode& node) { return isSynthetic(node) && node.id() == "::hidden"; }

// Decided from the node and its path alone, so the answer is there before any details are loaded.
// Synthetic nodes are ruled out before the path is looked up.
bool isApplicationFolder(const DiskNode& node)
{
    return node.isDirectory() && !isSynthetic(node) && platform::AppRoots::isAppRootPath(node.path());
}

// Tells "not known yet" from "known to be missing". With no details, or a tier of 0 or 1, the
// value may still come and the loading text is shown; from tier 2 on, a gap is final and the
// absent text is shown.
QString missingValueText(const ItemDetails* details)
{
    return displayText(details == nullptr || details->tier < 2 ? loadingText : absentText);
}

QString rebuildableDataText(const DiskNode& node)
{
    // Protection by SIP outweighs the safe-to-delete mark, so a protected cache gets the absent
    // text. The category only chooses the wording.
    if (node.isSafeToDelete() && !node.isSIPProtected())
        return node.category() == StorageCategory::developer ? QStringLiteral("Caches & build artifacts (can be regenerated)")
                                                             : QStringLiteral("Temporary cache data");
    return displayText(absentText);
}

QString ownerText(const ItemDetails* details)
{
    // The group is shown only behind an owner, as in "root:wheel". Without an owner name the whole
    // value falls back to the loading or absent text, even if the group is known.
    if (details == nullptr || !details->ownerName) return missingValueText(details);
    QString text = displayText(*details->ownerName);
    if (details->groupName) text += QLatin1Char(':') + displayText(*details->groupName);
    return text;
}

QString dateText(Date date)
{
    // distantPast stands for "no date" and must not reach the formatter, which would print it as a
    // real day.
    if (date == distantPast) return displayText(absentText);
    return AdvisorDates::abbreviatedDateTime(date);
}

// An empty result means "show no row". A result also proves that details is not null, which
// keptByLinksText relies on when it dereferences the pointer.
std::optional<QString> freesIfDeletedText(const DiskNode& node, const ItemDetails* details)
{
    if (!details || !details->freesIfDeletedBytes) return std::nullopt;
    // What the removal refuses frees nothing: no road deletes it.
    if (!details->removalCapability.canMoveToTrash()) return std::nullopt;
    // Zero bytes is worded "Nothing" only when hard links keep files; a zero for another reason
    // goes through freedText below.
    if (details->keptByLinks.files > 0 && *details->freesIfDeletedBytes == 0) return QStringLiteral("Nothing");
    std::optional<std::string_view> type;
    // An unknown file system stays an empty optional, which leaves the answer for that case to
    // canShareBlocks.
    if (details->fileSystemTypeName) type = *details->fileSystemTypeName;
    const bool shares = platform::BlockSharing::canShareBlocks(type);
    return displayText(CloneAccounting::freedText(*details->freesIfDeletedBytes, node.isDirectory(), shares));
}

std::optional<QString> keptByLinksText(const DiskNode& node, const ItemDetails* details)
{
    // The call comes first because it returns nothing for null details; swapping the two tests
    // would dereference a null pointer.
    if (!freesIfDeletedText(node, details) || details->keptByLinks.files <= 0) return std::nullopt;
    // The link count includes this file's own name, so one is taken off: a count of 3 means 2
    // other links.
    if (!node.isDirectory() && details->hardLinkCount)
        return displayText(FreedSpace::linkedFileSentence(*details->hardLinkCount - 1, details->keptByLinks.bytes));
    if (std::optional<std::string> sentence = FreedSpace::keptSentence(details->keptByLinks, "this folder"))
        return displayText(*sentence);
    return std::nullopt;
}

std::optional<QString> keptByLinksCaption(const DiskNode& node, const ItemDetails* details)
{
    // Asking for the sentence first means the caption never appears without it, and guarantees
    // that details is not null for the lines below.
    if (!keptByLinksText(node, details)) return std::nullopt;
    const std::int64_t files = details->keptByLinks.files;
    if (!node.isDirectory() && details->hardLinkCount) {
        const std::int64_t others = *details->hardLinkCount - 1;
        // A link count of 2 leaves 1 other and gives the singular; a count of 4 gives "(kept by 3
        // other hard links)".
        return others <= 1 ? QStringLiteral("(kept by another hard link)")
                           : QStringLiteral("(kept by %1 other hard links)").arg(others);
    }
    return files == 1 ? QStringLiteral("(1 file kept by a hard link outside)")
                      : QStringLiteral("(%1 files kept by hard links outside)").arg(files);
}

// Answers false until tier 3. For a folder the number of files kept by links decides; for a file
// it is enough that the link count and the freed bytes are both known, whatever their values.
bool dependsOnLinks(const DiskNode& node, const ItemDetails* details)
{
    if (!details || details->tier < 3 || isSynthetic(node)) return false;
    if (node.isDirectory()) return details->keptByLinks.files > 0;
    return details->hardLinkCount.has_value() && details->freesIfDeletedBytes.has_value();
}

std::vector<MetadataRow> storageRows(const DiskNode& node, const ItemDetails* details)
{
    std::vector<MetadataRow> rows;
    rows.push_back(row(QStringLiteral("Size"), bytesText(node.size())));
    // Shown only when it adds something: a size of 4096 with a logical size of 100 gives two rows,
    // equal sizes give one.
    if (details && details->logicalSize && *details->logicalSize != node.size())
        rows.push_back(row(QStringLiteral("Logical size"), bytesText(*details->logicalSize)));
    if (auto frees = freesIfDeletedText(node, details)) rows.push_back(row(QStringLiteral("Frees if deleted"), *frees));
    if (details && details->cloneInfo) {
        const bool all = (details->cloneInfo->extFlags & CloneAccounting::EF_SHARES_ALL_BLOCKS) != 0;
        // sharingText may have nothing to say, and then clone information alone adds no row.
        if (auto text = CloneAccounting::sharingText(details->cloneInfo->cloneRefCount, all))
            rows.push_back(row(QStringLiteral("Clones"), displayText(*text)));
    }
    rows.push_back(row(QStringLiteral("Rebuildable data"), rebuildableDataText(node)));
    if (details && details->volumeName) {
        QString value = displayText(*details->volumeName);
        // The file system type only qualifies a volume name, as in "Data (apfs)"; without the name
        // neither is shown.
        if (details->fileSystemTypeName) value += QStringLiteral(" (") + displayText(*details->fileSystemTypeName) + u')';
        rows.push_back(row(QStringLiteral("Volume"), value));
    }
    return rows;
}

std::optional<QString> snapshotText(const ItemDetails* details)
{
    if (!details || !details->snapshotNote) return std::nullopt;
    return displayText(*details->snapshotNote);
}

std::vector<MetadataRow> contentsRows(const DiskNode& node)
{
    std::vector<MetadataRow> rows;
    rows.push_back(row(QStringLiteral("Files"), displayText(CountFormat::format(node.totalFileCount()))));
    QString folders = displayText(absentText);
    // A null child list means the count is unknown and keeps the absent text, while an empty list
    // gives 0. Only direct children are counted: two subfolders holding three more each still give
    // 2.
    if (const DiskNode::Children* children = node.children()) {
        std::int64_t count = 0;
        for (const DiskNode& child : *children) count += child.isDirectory() ? 1 : 0;
        folders = displayText(CountFormat::format(count));
    }
    rows.push_back(row(QStringLiteral("Folders"), folders));
    return rows;
}

std::vector<MetadataRow> datesRows(const DiskNode& node, const ItemDetails* details)
{
    std::vector<MetadataRow> rows;
    const bool hasCreated = details && details->createdDate;
    // The creation date comes only from the details, so it can be loading. The modified date below
    // comes from the node and is either a date or absent.
    rows.push_back(row(QStringLiteral("Created"), hasCreated ? dateText(*details->createdDate) : missingValueText(details)));
    // A tile of the map was never modified nor opened: the dates it carries
    // are only the moment the map was drawn.
    if (isSynthetic(node)) {
        rows.push_back(row(QStringLiteral("Modified"), displayText(absentText)));
        rows.push_back(row(QStringLiteral("Last opened"), displayText(absentText)));
        return rows;
    }
    rows.push_back(row(QStringLiteral("Modified"), dateText(node.modifiedDate())));
    const bool hasOpened = details && details->lastOpenedDate;
    // The opening date in the details wins over the node's access date, which serves until the
    // details bring one.
    rows.push_back(row(QStringLiteral("Last opened"), dateText(hasOpened ? *details->lastOpenedDate : node.accessedDate())));
    if (details && details->dateAdded) rows.push_back(row(QStringLiteral("Date added"), dateText(*details->dateAdded)));
    return rows;
}

QString userAccessTitle(UserAccess access) { return displayText(rawValue(access)); }

QString codeSigningTitle(CodeSigningSource source)
{
    return QString::fromStdString(displayText(source));
}

std::vector<MetadataRow> permissionsRows(const DiskNode& node, const ItemDetails* details)
{
    std::vector<MetadataRow> rows;
    const QString symbolic = details && details->permissionsSymbolic ? displayText(*details->permissionsSymbolic)
                                                                    : missingValueText(details);
    QString mode = symbolic;
    if (details && details->permissionsOctal) mode += QStringLiteral(" (") + displayText(*details->permissionsOctal) + u')';
    // Built by hand rather than with row(), because the accessible text leaves out the octal form
    // and does not follow the "label: value" pattern.
    rows.push_back({QStringLiteral("Mode"), mode, true, QStringLiteral("POSIX mode: ") + symbolic});
    rows.push_back(row(QStringLiteral("Owner"), ownerText(details), true));
    // Nobody reads or writes a tile of the map; its fixed record's access
    // is only the default.
    const QString access = isSynthetic(node) ? displayText(absentText)
                           : details         ? userAccessTitle(details->userAccess)
                                             : displayText(loadingText);
    rows.push_back({QStringLiteral("Your access"), access, false,
                    QStringLiteral("Permissions: ") + access + QStringLiteral(" for you")});
    // The same verdict as the badge, so the row never calls an item
    // standard while the badge says a rule keeps it, and says whose rule.
    rows.push_back(row(QStringLiteral("Protection"), displayText(SafetyVerdict::of(node, details).protectionText())));
    // This row and the next appear only for a yes, so a missing row can mean either "no" or "not
    // known yet".
    if (details && details->flags.isLocked) rows.push_back(row(QStringLiteral("Locked"), QStringLiteral("Yes")));
    if (details && details->hasACL) rows.push_back(row(QStringLiteral("Access Control List"), QStringLiteral("Present")));
    return rows;
}

std::vector<MetadataRow> applicationRows(const ItemDetails* details)
{
    std::vector<MetadataRow> rows;
    if (!details) return rows;
    if (details->appVersion) rows.push_back(row(QStringLiteral("Version"), displayText(*details->appVersion)));
    if (details->appBundleID) rows.push_back(row(QStringLiteral("Bundle ID"), displayText(*details->appBundleID), true));
    if (details->codeSigningSource) {
        QString value = codeSigningTitle(*details->codeSigningSource);
        if (details->codeSigningTeam) value += QStringLiteral(" (") + displayText(*details->codeSigningTeam) + u')';
        rows.push_back(row(QStringLiteral("Signed by"), value));
    }
    return rows;
}

SafetyBadge safetyBadge(const DiskNode& node, const ItemDetails* details)
{
    return SafetyBadge::of(node, details);
}

QString kindLine(const DiskNode& node, const ItemDetails* details)
{
    // Tested before the tiles and the ordinary kinds, so a snapshot reads as one whatever else the
    // node is. The details' note is enough even if the node is not marked.
    if (node.isSnapshot() || (details && details->snapshotNote))
        return displayText(title(node.category())) + QStringLiteral(" \u00B7 snapshot");
    // A tile of the map is no file or folder: it says what it stands for.
    if (isHiddenSpace(node)) return displayText(title(StorageCategory::system)) + QStringLiteral(" \u00B7 hidden space");
    // The hidden space is synthetic too, so its test has to stay above this one or it would be
    // named as small items.
    if (isSynthetic(node)) {
        const std::int64_t count = node.fileCount().value_or(0);
        return QStringLiteral("Small items \u00B7 ") + displayText(CountFormat::format(count)) +
               (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
    }
    // An application folder is also a directory, so it must be asked about first to get the word
    // "app".
    const QString word = isApplicationFolder(node) ? QStringLiteral("app")
                         : node.isDirectory()      ? QStringLiteral("folder")
                                                   : QStringLiteral("file");
    // A file is named by its kind, as the list, Quick Look and search name
    // it; a folder, which has no kind, by its category.
    const QString what = node.isDirectory() ? displayText(title(node.category())) : displayText(node.kindTitle());
    return what + QStringLiteral(" \u00B7 ") + word;
}

Blocks blocks(const DiskNode& node, const ItemDetails* details)
{
    Blocks b;
    const bool synthetic = isSynthetic(node);
    b.header = !synthetic;
    // Exactly one of the header and the two cards is set for any node: the header for a real item,
    // otherwise the card that the id selects.
    b.hiddenSpaceCard = synthetic && node.id() == "::hidden";
    b.foldedItemsCard = synthetic && node.id() != "::hidden";
    b.contents = node.isDirectory();
    // The path can switch this block on before the details arrive; applicationRows then returns an
    // empty list.
    b.application = isApplicationFolder(node) || (details && details->appVersion);
    b.whereFrom = details && !details->whereFrom.empty();
    return b;
}

}  // namespace brackwyn::InspectorTexts
