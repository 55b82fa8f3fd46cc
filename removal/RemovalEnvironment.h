#pragma once

// What the removal roads take from their surroundings: the gate's places,
// the clock (written into the Trash, and bounding how long a removal
// keeps up with something writing into it), where the UUIDs of temporary and
// restore names come from, the Trash folders, and a hook between the named
// steps of one item. The product leaves every field empty and gets the
// running person's; tests fix them and change the file system in the hook.

#include "model/DiskNode.h"
#include "platform/Clock.h"
#include "platform/FreedesktopTrash.h"
#include "platform/SecureFs.h"
#include "removal/PathSafetyValidator.h"

#include <functional>
#include <optional>
#include <string>

namespace brackwyn {

class Signposter;

// Points between the named steps of one item, where tests change the file
// system under the removal.
enum class RemovalStep {
    parentOpened,  // the parent is open, not yet proved
    itemExamined,  // the item's identity is taken, not yet isolated
    isolated,      // renamed to its temporary name, not yet proved
    readyToAct,    // proved (and past any stop check): removal or move next
};

struct RemovalEnvironment {
    // The gate's places; the running person's when null.
    const PathSafetyValidator::Places* places = nullptr;
    // Where the interval of each purge goes; the shared one when null.
    Signposter* signposter = nullptr;
    // The deletion time written into the Trash, and the monotonic time a
    // removal is bounded by; the system clock when null.
    const platform::Clock* clock = nullptr;
    // UUIDs of temporary and restore names; random when empty.
    platform::SecureFs::UuidSource uuids;
    // The Trash folders; the running person's when absent.
    std::optional<platform::FreedesktopTrash::Roots> trash;
    std::function<void(RemovalStep, const DiskNode&)> stepHook;

    const PathSafetyValidator::Places& gatePlaces() const
    {
        return places ? *places : PathSafetyValidator::Places::running();
    }
    const platform::Clock& wallClock() const { return clock ? *clock : platform::Clock::system(); }
    std::string uuid() const { return uuids ? uuids() : platform::SecureFs::randomUuid(); }
    platform::FreedesktopTrash::Roots trashRoots() const
    {
        return trash ? *trash : platform::FreedesktopTrash::Roots::running();
    }
    void step(RemovalStep s, const DiskNode& node) const
    {
        if (stepHook) stepHook(s, node);
    }
};

}  // namespace brackwyn
