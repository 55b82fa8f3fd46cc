#pragma once

// What a finished scan measured and what it left out, with the keyed form in
// which it travels wherever a scan summary is stored.

#include "scan/tree/DirectoryListing.h"

#include <QJsonObject>

#include <cstdint>
#include <optional>
#include <vector>

namespace brackwyn {

struct ScanCoverage {
    std::int64_t measuredBytes = 0;
    std::int64_t measuredItemCount = 0;
    std::vector<SkippedItem> skippedItems;   // in the order recorded
    std::int64_t unexplainedRemainderBytes = 0;
    // Folders that moved while the scan ran, in the order found; each is in
    // the map once, where it was found last.
    std::vector<MovedFolder> movedFolders;

    std::int64_t skippedCount() const { return static_cast<std::int64_t>(skippedItems.size()); }
    bool isComplete() const { return skippedItems.empty(); }

    friend bool operator==(const ScanCoverage&, const ScanCoverage&) = default;
};

// The keyed forms. Times are seconds since 1970-01-01 UTC as a number
// (microsecond precision); paths are raw bytes, carried as Latin-1 so that
// any byte survives the round trip. Every key is required (a missing or
// mistyped key fails the whole value), except the moved folders, which
// values written before they were kept lack.
namespace CoverageCoding {
QJsonObject encode(const SkippedItem& item);
std::optional<SkippedItem> decodeSkippedItem(const QJsonObject& object);
QJsonObject encode(const ScanCoverage& coverage);
std::optional<ScanCoverage> decodeCoverage(const QJsonObject& object);
}  // namespace CoverageCoding

}  // namespace brackwyn
