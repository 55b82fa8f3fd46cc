#include "scan/engine/TCCGuard.h"

#include "model/LowercaseText.h"
#include "platform/PathText.h"
#include "platform/System.h"

#include <array>

namespace brackwyn {

std::string permissionDenialLabel(PermissionDenialReason reason)
{
    switch (reason) {
    case PermissionDenialReason::sandboxDenied: return "Unlock\u2026";
    case PermissionDenialReason::grantStale: return "Renew access";
    case PermissionDenialReason::volumeUnavailable: return "Volume unavailable";
    // The two privacy-rule reasons never arise on Linux (no such rules).
    case PermissionDenialReason::tccProtected: return "Closed by privacy rules";
    case PermissionDenialReason::systemProtected: return "Protected by the system";
    case PermissionDenialReason::posixDenied: return "Owned by another user";
    case PermissionDenialReason::needsFullDiskAccess: return "Skipped by privacy rules";
    case PermissionDenialReason::backgroundSuppressed: return "Skipped during background scan";
    case PermissionDenialReason::readFailed: return "Couldn't be read";
    }
    return {};
}

namespace {

constexpr std::string_view kContainers = "/library/containers";
constexpr std::string_view kGroupContainers = "/library/group containers";
constexpr std::string_view kCloudDocs = "/com~apple~clouddocs";

constexpr std::array<std::string_view, 6> kProtectedHomePrefixes{
    "desktop", "documents", "downloads", "library/cloudstorage", "pictures/photos library", "music/music"};

constexpr std::array<std::string_view, 14> kTCCHomePrefixes{
    "desktop", "documents", "downloads", "library/cloudstorage", "pictures/photos library", "music/music",
    "library/safari", "library/mail", "library/messages", "library/cookies", "library/identityservices",
    "library/application support/addressbook", "library/calendars", "library/reminders"};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string standardizedLower(std::string_view path)
{
    return lowercasedText(platform::PathText::standardizingPath(path));
}

}  // namespace

namespace TCCGuard {

std::optional<std::string> homeRelativePath(std::string_view lowerPath)
{
    constexpr std::string_view users = "/users/";
    if (!lowerPath.starts_with(users)) return std::nullopt;
    const std::string_view rest = lowerPath.substr(users.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos || slash + 1 >= rest.size()) return std::nullopt;
    return std::string(rest.substr(slash + 1));
}

bool isProtectedHomeLocation(std::string_view lowerPath)
{
    if (contains(lowerPath, kCloudDocs)) return true;
    const auto rest = homeRelativePath(lowerPath);
    if (!rest) return false;
    for (auto prefix : kProtectedHomePrefixes)
        if (rest->starts_with(prefix)) return true;
    return false;
}

TCCDecision decisionWithPrivacyRules(std::string_view path, ScanContext context, bool hasFullDiskAccess,
                                     const std::set<std::string>& grantedRoots)
{
    if (hasFullDiskAccess) return TCCDecision::open;
    const std::string standardized = platform::PathText::standardizingPath(path);
    const std::string lower = lowercasedText(standardized);
    if (contains(lower, kContainers) || contains(lower, kGroupContainers)) return TCCDecision::skipNeedsFullDiskAccess;
    if (context == ScanContext::background && isProtectedHomeLocation(lower)) {
        bool granted = false;
        for (const auto& root : grantedRoots) {
            if (standardized == root
                || (standardized.size() > root.size() && standardized.starts_with(root)
                    && standardized[root.size()] == '/')) {
                granted = true;
                break;
            }
        }
        if (!granted) return TCCDecision::skipBackground;
    }
    return TCCDecision::open;
}

}  // namespace TCCGuard

namespace PermissionDenialClassifier {

bool isTCCProtected(std::string_view path)
{
    const std::string lower = standardizedLower(path);
    if (contains(lower, kContainers) || contains(lower, kGroupContainers) || contains(lower, kCloudDocs)) return true;
    if (lower.ends_with("/.trash") || contains(lower, "/.trash/")) return true;
    if (const auto rest = TCCGuard::homeRelativePath(lower)) {
        for (auto prefix : kTCCHomePrefixes)
            if (rest->starts_with(prefix)) return true;
    }
    return false;
}

PermissionDenialReason classify(std::optional<std::int32_t> errorNumber, std::string_view path, bool isSandboxed,
                                bool grantCoversPath, bool volumeAvailable, bool grantIsStale, bool privacyRules)
{
    if (!volumeAvailable) return PermissionDenialReason::volumeUnavailable;
    if (grantIsStale) return PermissionDenialReason::grantStale;
    if (isSandboxed && !grantCoversPath) return PermissionDenialReason::sandboxDenied;
    const auto fallback = isSandboxed ? PermissionDenialReason::sandboxDenied : PermissionDenialReason::systemProtected;
    if (errorNumber == 13) return PermissionDenialReason::posixDenied;
    if (errorNumber && *errorNumber != 1) return fallback;
    if (privacyRules && isTCCProtected(path)) return PermissionDenialReason::tccProtected;
    if (errorNumber == 1) return PermissionDenialReason::systemProtected;
    return fallback;
}

PermissionDenialReason classifyScanDenial(std::int32_t errorNumber, std::string_view path)
{
    if (errorNumber == 13) return PermissionDenialReason::posixDenied;
    if (PrivacyRules::available && isTCCProtected(path)) return PermissionDenialReason::tccProtected;
    return PermissionDenialReason::systemProtected;
}

}  // namespace PermissionDenialClassifier

namespace TranslocationCheck {

bool isTranslocated() { return platform::executableDir().find("/AppTranslocation/") != std::string::npos; }

}  // namespace TranslocationCheck

}  // namespace brackwyn
