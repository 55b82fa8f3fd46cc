/*
 * Reduces what is known of an item to one kind, then gives the words and symbol for it. The
 * overload that takes details only extracts the capability and the system flag and passes them on,
 * so the order of the rules lives in one place. The text functions depend on the kind alone.
 */
#include "services/SafetyVerdict.h"

namespace brackwyn {

SafetyVerdict SafetyVerdict::of(const DiskNode& node, const ItemDetails* details)
{
    // With no details the capability is unknown, so the result can only be systemProtected, safe
    // or review.
    if (!details) return of(node, nullptr, node.isSIPProtected());
    return of(node, &details->removalCapability, details->flags.isSIPRestricted);
}

SafetyVerdict SafetyVerdict::of(const DiskNode& node, const RemovalCapability* capability, bool systemRestricted)
{
    using Guard = RemovalCapability::Guard;
    // Tested before the capability, so a restricted item stays protected even when its capability
    // is `trash`.
    if (systemRestricted) return {Kind::systemProtected};
    if (capability) {
        switch (capability->kind()) {
        case RemovalCapability::Kind::blocked:
            switch (capability->guard()) {
            case Guard::system: return {Kind::systemProtected};
            case Guard::mountedVolume: return {Kind::volumeMounted};
            case Guard::diskInUse: return {Kind::diskInUse};
            case Guard::brackwyn: return {Kind::brackwynProtected};
            }
            // Reached only by a guard outside the enumeration; a blocked item still counts as
            // protected.
            return {Kind::brackwynProtected};
        case RemovalCapability::Kind::trashNeedsAdmin: return {Kind::needsAdmin};
        // Permission to move is no verdict, so the node's own flags decide below.
        case RemovalCapability::Kind::trash: break;
        }
    }
    if (node.isSafeToDelete() && !node.isPersonalContent()) return {Kind::safe};
    return {Kind::review};
}

std::string_view SafetyVerdict::title() const
{
    switch (kind) {
    case Kind::systemProtected: return "System Protected";
    case Kind::brackwynProtected: return "Protected by Brackwyn";
    case Kind::volumeMounted: return "Volume Mounted Here";
    case Kind::diskInUse: return "Disk in Use";
    case Kind::needsAdmin: return "Needs Admin";
    case Kind::review: return "Review Recommended";
    case Kind::safe: return "Safe to Purge";
    }
    // Reached only by a value outside the enumeration; without a default case, compilers can warn
    // when a new kind is not handled.
    return "Review Recommended";
}

std::string_view SafetyVerdict::symbol() const
{
    switch (kind) {
    case Kind::systemProtected: return "lock.fill";
    case Kind::brackwynProtected: return "lock.shield";
    case Kind::volumeMounted:
    case Kind::diskInUse: return "externaldrive";
    case Kind::needsAdmin: return "shield.lefthalf.filled";
    case Kind::review: return "exclamationmark.triangle";
    case Kind::safe: return "leaf";
    }
    return "exclamationmark.triangle";
}

std::string_view SafetyVerdict::protectionText() const
{
    switch (kind) {
    case Kind::systemProtected: return "System protection";
    case Kind::brackwynProtected: return "Brackwyn's safety rules";
    case Kind::volumeMounted: return "A volume is mounted here";
    case Kind::diskInUse: return "Its disk is in use";
    case Kind::needsAdmin:
    case Kind::review:
    case Kind::safe: return "Standard";
    }
    return "Standard";
}

}  // namespace brackwyn
