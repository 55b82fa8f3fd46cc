/*
 * Turns access levels and signing sources into fixed texts and back; the reverse lookups compare
 * against rawValue itself, so both directions share one table.
 */
#include "services/ItemDetails.h"

namespace brackwyn {

std::string_view rawValue(UserAccess access)
{
    switch (access) {
    case UserAccess::readWrite: return "Read & Write";
    case UserAccess::readOnly: return "Read Only";
    case UserAccess::none: return "No Access";
    }
    // Reached only by a value outside the enumeration, which then reads as the most restrictive
    // case.
    return "No Access";
}

std::optional<UserAccess> userAccessFromRaw(std::string_view raw)
{
    // The match is exact, so "read only" finds nothing. A case missing from allUserAccesses would
    // still print but never be read back.
    for (const UserAccess access : allUserAccesses)
        if (rawValue(access) == raw) return access;
    return std::nullopt;
}

std::string_view rawValue(CodeSigningSource source)
{
    switch (source) {
    case CodeSigningSource::appStore: return "Mac App Store";
    case CodeSigningSource::developerID: return "Identified Developer";
    case CodeSigningSource::apple: return "Apple System";
    case CodeSigningSource::adHoc: return "Ad-hoc Signed";
    case CodeSigningSource::unsigned_: return "Unsigned";
    }
    return "Unsigned";
}

std::optional<CodeSigningSource> codeSigningSourceFromRaw(std::string_view raw)
{
    for (const CodeSigningSource source : allCodeSigningSources)
        if (rawValue(source) == raw) return source;
    return std::nullopt;
}

// Differs from rawValue for appStore and apple; codeSigningSourceFromRaw rejects "Flatpak" and
// "System", so never store this text.
std::string displayText(CodeSigningSource source)
{
    switch (source) {
    case CodeSigningSource::appStore: return "Flatpak";
    case CodeSigningSource::developerID: return "Identified Developer";
    case CodeSigningSource::apple: return "System";
    case CodeSigningSource::adHoc: return "Ad-hoc Signed";
    case CodeSigningSource::unsigned_: return "Unsigned";
    }
    return "Unsigned";
}

}  // namespace brackwyn
