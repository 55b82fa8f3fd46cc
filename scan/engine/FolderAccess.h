#pragma once

// How a traversal opens the folders it reads: each one relative to its
// parent's descriptor, never by its full path, so that no depth is too deep
// to reach and no link put in place of a folder (at any level) is followed.
//
// A folder whose sub-folders are still waiting to be read is kept as an
// anchor: its name, its (device, inode) as it was opened, its parent's
// anchor, and, while the pass's descriptor budget allows, its open
// descriptor. The sub-folders waiting on one anchor share one lease of it;
// when the last of them has been opened the anchor gives its descriptor
// back. When an anchor holds no descriptor (the budget was spent, or
// descriptors ran out and it was shed) its sub-folders are reached again
// from the nearest ancestor that holds one, one component at a time, each
// step checked against the identity recorded when that folder was opened.
//
// Every open also checks the opened folder against what the parent's
// listing recorded (the inode, and the parent's device): a folder swapped
// for another one between the listing and the open is not entered.

#include "platform/UniqueFd.h"

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brackwyn {

struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    static FolderIdentity of(const struct stat& st)
    {
        return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

class DescriptorBudget;

// One opened folder that sub-folders are opened from. Created by the worker
// that listed it; shared by the anchors of its sub-folders and by the lease
// their jobs hold.
class FolderAnchor {
public:
    // `name` is the folder's name in its parent, or the pass root's full
    // path when `parent` is null.
    FolderAnchor(std::shared_ptr<DescriptorBudget> budget, std::shared_ptr<const FolderAnchor> parent,
                 std::string name, FolderIdentity identity);
    ~FolderAnchor();
    FolderAnchor(const FolderAnchor&) = delete;
    FolderAnchor& operator=(const FolderAnchor&) = delete;

    const std::shared_ptr<const FolderAnchor>& parent() const { return parent_; }
    const std::string& name() const { return name_; }
    const FolderIdentity& identity() const { return identity_; }
    DescriptorBudget& budget() const { return *budget_; }

private:
    friend class DescriptorBudget;
    std::shared_ptr<DescriptorBudget> budget_;
    std::shared_ptr<const FolderAnchor> parent_;
    std::string name_;
    FolderIdentity identity_;

    // Guarded by the budget's lock.
    mutable int fd_ = -1;
    mutable int borrowers_ = 0;
    mutable bool leaseEnded_ = false;
    mutable const FolderAnchor* prevHeld_ = nullptr;
    mutable const FolderAnchor* nextHeld_ = nullptr;
};

// What the sub-folders of one anchor share while they wait to be opened.
// When the last job lets go of it, no further open needs the anchor's own
// descriptor, so the anchor closes it.
class FolderLease {
public:
    explicit FolderLease(std::shared_ptr<const FolderAnchor> anchor) : anchor_(std::move(anchor)) {}
    ~FolderLease();
    FolderLease(const FolderLease&) = delete;
    FolderLease& operator=(const FolderLease&) = delete;
    const FolderAnchor& anchor() const { return *anchor_; }
    const std::shared_ptr<const FolderAnchor>& sharedAnchor() const { return anchor_; }

private:
    std::shared_ptr<const FolderAnchor> anchor_;
};

// The descriptors one pass keeps open in anchors: at most `limit` at once.
// Descriptors taken for the folder a worker is reading are not counted: each
// worker holds one at a time, and a few briefly while it re-opens a path.
class DescriptorBudget {
public:
    explicit DescriptorBudget(int limit);
    ~DescriptorBudget();
    DescriptorBudget(const DescriptorBudget&) = delete;
    DescriptorBudget& operator=(const DescriptorBudget&) = delete;

    // A quarter of the process's descriptor limit, at most 1024.
    static int defaultLimit();

    int limit() const;
    int held() const;

    // Keeps `fd` open in `anchor` while the limit allows; otherwise closes it.
    void offer(const FolderAnchor& anchor, platform::UniqueFd fd);
    // The anchor's descriptor for one open, or -1 when it holds none. A
    // descriptor returned here stays open until it is given back.
    int borrow(const FolderAnchor& anchor);
    void giveBack(const FolderAnchor& anchor);
    // The anchor's lease ended: its descriptor is closed once no open uses it.
    void leaseEnded(const FolderAnchor& anchor);
    // Descriptors ran out: every held descriptor that no open is using is
    // closed, and no more are held for the rest of the pass beyond what is
    // held after that.
    void shed();

private:
    friend class FolderAnchor;
    void closeLocked(const FolderAnchor& anchor);
    void forget(const FolderAnchor& anchor);

    mutable std::mutex mutex_;
    int limit_;
    int held_ = 0;
    const FolderAnchor* firstHeld_ = nullptr;
};

namespace FolderAccess {

struct Opened {
    platform::UniqueFd fd;
    struct stat st {};
};

// Why an open gave up.
struct Miss {
    // The errno of the step that failed: ESTALE for a folder that is not the
    // one the listing recorded (or an ancestor that is not), EMFILE or ENFILE
    // when descriptors ran out.
    int error = 0;
    // The step that failed was the folder's own name: its parent was
    // reached. Otherwise a folder on the way to the parent failed.
    bool atName = false;
    // What the name holds now when it is no longer a folder (a file, a
    // link, a device), looked at without following it. With `atName` and
    // ENOENT and nothing here, the name is gone.
    std::optional<struct statx> now;
};

using OpenResult = std::expected<Opened, Miss>;

bool isExhaustion(int error);

// Opens the pass root by its path (the last component never followed).
OpenResult openRoot(const std::string& path);

// Opens the sub-folder `name` of the lease's anchor and checks it is the
// folder of inode `expectedInode` on the anchor's device, or on
// `expectedDevice` where that is not 0 (the top folder of a subvolume, on a
// device of its own). A name that no longer names a folder is looked at
// again (relative to the parent, never followed) to tell what it is now.
// Running out of descriptors is reported at once (EMFILE, ENFILE); waiting
// for them is the caller's choice.
OpenResult openChild(const FolderLease& lease, std::string_view name, std::uint64_t expectedInode,
                     std::uint64_t expectedDevice = 0);

}  // namespace FolderAccess

}  // namespace brackwyn
