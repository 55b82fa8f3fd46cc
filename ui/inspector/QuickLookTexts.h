#pragma once

// What the Quick Look sheet says about one item, as plain values: the
// action bar's primary open and Collector toggle, the header's safety pill,
// the rows of the details grid, the largest children of a folder and the
// outcome banner. Each is a function of its inputs, so the sheet only lays
// them out and the rules are tested as tables without a window.

#include "collector/FinderStagingState.h"
#include "model/Date.h"
#include "model/DiskNode.h"
#include "model/FileKind.h"
#include "services/FileOpeningService.h"
#include "services/ItemDetails.h"
#include "ui/kit/SafetyBadge.h"

#include <QColor>
#include <QLocale>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn::QuickLookTexts {

// --- action bar ---------------------------------------------------------------

// The entry marked default, else the first; nothing without applications.
std::optional<OpeningApp> defaultApp(const std::vector<OpeningApp>& apps);
// An application root by its path alone (an AppImage, a "*.app" folder…).
bool isApplication(const DiskNode& node);
// "Open App", "Open in Files", "Open in <app>" or "Show in Files".
QString primaryOpenTitle(const DiskNode& node, const std::vector<OpeningApp>& apps);
std::string primaryOpenSymbol(const DiskNode& node, const std::vector<OpeningApp>& apps);
// Whether the primary button opens (with the default application) or
// reveals.
bool primaryOpens(const DiskNode& node, const std::vector<OpeningApp>& apps);
// A menu item of Open With: the name, " (default)" after the default.
QString openWithTitle(const OpeningApp& app);

enum class Acknowledgement { copied, added, removed };

struct CollectorToggle {
    // A plain label rather than a button (inside a staged folder).
    bool isLabel = false;
    QString title;
    std::string symbol;
    // Drawn white on the green capsule.
    bool isAcknowledged = false;
    bool isEnabled = true;
    QString toolTip;
    friend bool operator==(const CollectorToggle&, const CollectorToggle&) = default;
};
CollectorToggle collectorToggle(const FinderStagingState& state, std::optional<Acknowledgement> acknowledged,
                                bool isProtected);

// --- header -------------------------------------------------------------------

// The one safety verdict of the item, as the inspector and search show it.
SafetyBadge safetyPill(const DiskNode& node, const ItemDetails* details);

// --- details grid -------------------------------------------------------------

// `path` with a leading `home` shortened to "~" ("~", "~/Documents"); in
// full when it lies elsewhere or there is no home.
QString shortenedPath(std::string_view path, const std::optional<std::string>& home);

// The kind a file's colour comes from: its name, else its category.
FileKind colorKind(const DiskNode& node);
// "Folder", else the kind every view names the item by (DiskNode::kindTitle).
QString kindText(const DiskNode& node);
// The file format as the desktop's type database names it ("Raw CD image"),
// the launcher's answer first, then the details'; shown only as a detail of
// the kind, never in its place.
std::optional<QString> formatText(const std::optional<QString>& typeDescription, const ItemDetails* details);
// "0.40%", "25.0%": two fraction digits below 1 %, else one; a share
// that rounds to 0.00% "less than 0.01%".
QString percentText(double fraction, const QLocale& locale = QLocale());

struct GridRow {
    QString title;
    std::string symbol;
    QString value;
    // Size: the logical size in parentheses; Permissions: the access word.
    std::optional<QString> caption;
    // Of your disk: the bar's value out of 1.
    std::optional<double> bar;
    // Where: the full path.
    QString toolTip;
};
struct GridInputs {
    const DiskNode* node = nullptr;
    const ItemDetails* details = nullptr;
    std::optional<QString> typeDescription;
    std::optional<QString> defaultAppName;
    std::optional<std::int64_t> volumeCapacity;
    Date now{};
    // The user database's home, else the process's.
    std::optional<std::string> home;
};
std::vector<GridRow> gridRows(const GridInputs& inputs);

// --- largest items and banner ---------------------------------------------------

inline constexpr int largestItemCount = 5;
// The largestItemCount largest children, largest first, ties in child
// order.
std::vector<DiskNode> largestItems(const DiskNode& folder);
// A child's share of the folder for its bar (0 for an empty folder).
double shareOf(const DiskNode& child, const DiskNode& folder);
// Nothing for `opened`. `home` is the user database's home only.
std::optional<QString> bannerText(const FileOpeningOutcome& outcome, const std::optional<std::string>& home);

}  // namespace brackwyn::QuickLookTexts
