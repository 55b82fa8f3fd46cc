#pragma once

// Whether one item may go to the Trash: as the running user (`trash`), only
// with administrator rights (`trashNeedsAdmin`), or not at all (`blocked`),
// each refusal with the sentence shown to the person. The inspector shows
// it; the item details reader puts it into every stage-2 record and the
// assistant reads it for its facts.
//
// `evaluate` only reads (the path-safety gate, statx, statvfs, access) and
// never changes the item. Its tests run in a fixed order and the first that
// matches decides:
//
//   1-3  synthetic nodes (by the caller's word, "::smaller", "synthetic://")
//   4    the path-safety gate refuses the path: its own sentence
//   5-6  the item cannot be read (gone, or another error with its number)
//   7    immutable or append-only: only root sets these, as only the system
//        sets the other platform's system flags
//   8    a user's lock flag: Linux has none, so this test never fires
//   9    the item's file system is mounted read-only
//   10   the parent folder is not writable
//   11   the parent is sticky and neither the item nor the parent is ours
//   12   an application root (by its path alone) that we may not remove
//   13   anything else that is another user's and not writable to us
//   14   otherwise: `trash`
// Root passes 11 and 13 by definition. Nothing is thrown or logged.
//
// A refusal says whose rule it is (`Guard`), so that no view calls
// Brackwyn's own caution the system's protection: the system's are the
// gate's system locations (4, when the gate names the system), what only
// root may change (7) and a read-only mount (9); Brackwyn's are its
// rollups (1-3), the gate's other refusals (a folder that holds other
// data as a whole, such as Downloads or the home folder; a malformed
// path) and an item it cannot find or read (5-6). A folder where a volume
// is mounted (`mountedVolume`), and the image of a disk in use
// (`diskInUse`), are neither: each is refused for the volume, and goes
// once that volume is let go of.

#include "model/DiskNode.h"
#include "removal/CleanupService.h"
#include "removal/PathSafetyValidator.h"
#include "platform/AppRoots.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brackwyn {

class RemovalCapability {
public:
    enum class Kind { trash, trashNeedsAdmin, blocked };
    // Whose rule blocks the item.
    enum class Guard { system, brackwyn, mountedVolume, diskInUse };

    // The path-safety gate as `evaluate` asks it; tests give their own.
    using Validate = std::function<std::expected<void, PathSafetyError>(std::string_view path)>;

    // The refusal of an item that is no longer there.
    static constexpr std::string_view goneReason = "This item no longer exists.";

    static RemovalCapability trash() { return RemovalCapability(Kind::trash, {}, Guard::brackwyn); }
    static RemovalCapability trashNeedsAdmin(std::string reason)
    {
        return RemovalCapability(Kind::trashNeedsAdmin, std::move(reason), Guard::brackwyn);
    }
    static RemovalCapability blocked(std::string reason, Guard guard)
    {
        return RemovalCapability(Kind::blocked, std::move(reason), guard);
    }

    // The cleanup service's verdict on the item at a path, as the gate
    // `evaluate` asks: what the inspector, Quick Look, the search preview
    // and the assistant say of an item is what its removal would do.
    static Validate removalVerdict();
    // `isSynthetic`: the caller already knows the item to be synthetic.
    // Judged by `removalVerdict`.
    static RemovalCapability evaluate(std::string_view path, bool isSynthetic);
    // What this person's own removal does with the item: the one rule
    // every road that offers, counts, stages or removes an item asks (the
    // highlights and Free Up, the reviews, the Collector, the confirmation
    // sheet, Move to Trash). The gate it asks first is the cleanup
    // service's `verdict` (the path gate, mount points, disk images in
    // use, the Trash), so a refusal reads as the removal would give it.
    // Only `trash` is taken: the removal runs as the person, and nothing
    // here asks an administrator.
    static RemovalCapability ofItem(const DiskNode& node, const CleanupServiceProtocol::Verdict& verdict,
                                    const platform::AppRoots::Layout& layout = platform::AppRoots::Layout::running());
    // The same against a given gate and application layout.
    static RemovalCapability evaluate(std::string_view path, bool isSynthetic, const Validate& validate,
                                      const platform::AppRoots::Layout& layout);

    Kind kind() const { return kind_; }
    // Whose rule blocks a `blocked` item; `brackwyn` for the other kinds,
    // which nothing blocks.
    Guard guard() const { return guard_; }
    // "Trash", "Needs Admin" or "Blocked", for logs and test output; what a
    // person reads about an item's safety is SafetyVerdict's.
    std::string_view label() const;
    // The sentence of a refusal; nothing for `trash`.
    std::optional<std::string> reason() const;
    // Only `blocked` keeps an item out of the Trash.
    bool canMoveToTrash() const { return kind_ != Kind::blocked; }
    // Refused only because nothing is at the path any more.
    bool isGone() const { return kind_ == Kind::blocked && reason_ == goneReason; }

    friend bool operator==(const RemovalCapability&, const RemovalCapability&) = default;

private:
    RemovalCapability(Kind kind, std::string reason, Guard guard)
        : kind_(kind), reason_(std::move(reason)), guard_(guard)
    {
    }

    Kind kind_ = Kind::trash;
    std::string reason_;
    Guard guard_ = Guard::brackwyn;
};

}  // namespace brackwyn
