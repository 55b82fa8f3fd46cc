#pragma once

// Small, pure decisions about folders a scan may not read: whether to open a
// folder at all (the privacy guard), and why one that failed could not be
// read. Callable from any scan worker at once; nothing here touches the file
// system.
//
// The privacy rules (containers, protected home folders, and so on) are the
// ones of a system that guards personal folders behind a consent prompt.
// Linux has no such guard: there the guard always opens, full disk access
// reads as granted, and a refusal is only ever the file permissions (EACCES)
// or the system's own protection (EPERM). The rules stay available as
// `PrivacyRules` so the decisions can be checked on their own.

#include "model/PermissionDenialReason.h"
#include "platform/SandboxEnvironment.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace brackwyn {

// Whether a scan was started by the person or runs without them.
enum class ScanContext { foreground = 0, background = 1 };

enum class TCCDecision { open, skipNeedsFullDiskAccess, skipBackground };

// The text a list shows beside a folder skipped for this reason.
std::string permissionDenialLabel(PermissionDenialReason reason);

namespace PrivacyRules {
// Whether this platform keeps personal folders behind consent prompts.
inline constexpr bool available = false;
}  // namespace PrivacyRules

namespace TCCGuard {

// The part of a lower-cased path below "/users/<name>/", or nothing.
std::optional<std::string> homeRelativePath(std::string_view lowerPath);

bool isProtectedHomeLocation(std::string_view lowerPath);

// The decision with the privacy rules applied, whatever the platform.
TCCDecision decisionWithPrivacyRules(std::string_view path, ScanContext context, bool hasFullDiskAccess,
                                     const std::set<std::string>& grantedRoots);

// The decision of this platform: the privacy rules where they exist, else open.
inline TCCDecision decision(std::string_view path, ScanContext context, bool hasFullDiskAccess,
                            const std::set<std::string>& grantedRoots)
{
    if (!PrivacyRules::available) return TCCDecision::open;
    return decisionWithPrivacyRules(path, context, hasFullDiskAccess, grantedRoots);
}

}  // namespace TCCGuard

namespace PermissionDenialClassifier {

// Whether a path lies in a location the privacy rules protect.
bool isTCCProtected(std::string_view path);

// Why a read failed, from its error number (absent when none) and the
// sandbox facts. `privacyRules` says whether the privacy-protected locations
// exist on this platform.
PermissionDenialReason classify(std::optional<std::int32_t> errorNumber, std::string_view path, bool isSandboxed,
                                bool grantCoversPath, bool volumeAvailable, bool grantIsStale,
                                bool privacyRules = PrivacyRules::available);

// The reason a scan records for a folder it could not open: EACCES is the
// file permissions, EPERM the system (or, where privacy rules exist, a
// protected location).
PermissionDenialReason classifyScanDenial(std::int32_t errorNumber, std::string_view path);

}  // namespace PermissionDenialClassifier

namespace TranslocationCheck {
// Whether the application runs from a copy the system moved aside for
// safety. Linux never does that.
bool isTranslocated();
}  // namespace TranslocationCheck

}  // namespace brackwyn
