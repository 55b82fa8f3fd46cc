#pragma once

// The one rule that decides an item's safety badge, wherever the item is
// shown: the inspector, Quick Look, the search preview and the assistant's
// facts all ask it, with what they know of the item, and show its words.
//
// The first that applies decides:
//   1. the system's rule keeps the item: the removal capability is blocked
//      by the system, the details say the system's locations hold it, or
//      (before any details) the node carries the system's protection;
//   2. Brackwyn's own rule keeps it (a folder that holds other data as a
//      whole, such as Downloads; a rollup of the map; an item it cannot
//      read): the capability is blocked by Brackwyn; or a volume is mounted
//      there, which keeps the folder until it is unmounted; or the item is
//      the image of a disk in use, kept until that disk is let go of;
//   3. moving it to the Trash needs an administrator;
//   4. the cleanup rules call it safe (the node's flag) and it is not the
//      person's own content: safe;
//   5. otherwise: review.
// Being movable to the Trash says nothing about whether the item is safe
// to lose, so a capability of `trash` alone never makes an item safe, and
// a photo, a film, music or a document is never called safe, in whatever
// folder it lies.

#include "model/DiskNode.h"
#include "services/ItemDetails.h"
#include "services/RemovalCapability.h"

#include <string_view>

namespace brackwyn {

struct SafetyVerdict {
    enum class Kind { systemProtected, brackwynProtected, volumeMounted, diskInUse, needsAdmin, review, safe };

    Kind kind = Kind::review;

    // From the node and, once read, the item's details.
    static SafetyVerdict of(const DiskNode& node, const ItemDetails* details);
    // From the node and a capability evaluated elsewhere (nothing when none
    // is known yet); `systemRestricted`: the system's locations hold the
    // item, whatever the capability says.
    static SafetyVerdict of(const DiskNode& node, const RemovalCapability* capability, bool systemRestricted);

    bool isProtected() const
    {
        return kind == Kind::systemProtected || kind == Kind::brackwynProtected || kind == Kind::volumeMounted ||
               kind == Kind::diskInUse;
    }

    // "System Protected", "Protected by Brackwyn", "Volume Mounted Here",
    // "Disk in Use", "Needs Admin", "Review Recommended", "Safe to Purge".
    std::string_view title() const;
    // The symbol's semantic name: "lock.fill", "lock.shield",
    // "externaldrive", "shield.lefthalf.filled", "exclamationmark.triangle",
    // "leaf".
    std::string_view symbol() const;
    // The value of a Protection row: "System protection",
    // "Brackwyn's safety rules", "A volume is mounted here", "Its disk is
    // in use" or "Standard".
    std::string_view protectionText() const;

    friend bool operator==(const SafetyVerdict&, const SafetyVerdict&) = default;
};

}  // namespace brackwyn
