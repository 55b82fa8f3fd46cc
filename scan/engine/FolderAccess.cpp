#include "scan/engine/FolderAccess.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace brackwyn {

namespace {

// Read-only, a folder or nothing, the last component never followed. Every
// folder a traversal reads is opened with exactly these.
constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens `name` under `dirFd` and checks the result against `identity`
// (device and inode).
std::expected<FolderAccess::Opened, int> openChecked(int dirFd, const std::string& name, const FolderIdentity& identity)
{
    platform::UniqueFd fd(::openat(dirFd, name.c_str(), kFolderOpenFlags));
    if (!fd) return std::unexpected(errno);
    FolderAccess::Opened opened;
    if (::fstat(fd.get(), &opened.st) != 0) return std::unexpected(errno);
    if (FolderIdentity::of(opened.st) != identity) return std::unexpected(ESTALE);
    opened.fd = std::move(fd);
    return opened;
}

// A descriptor of one anchor's folder: borrowed from the anchor (or an
// ancestor's anchor, then walked down) or opened for this use only.
class AnchorDescriptor {
public:
    AnchorDescriptor() = default;
    AnchorDescriptor(AnchorDescriptor&& other) noexcept
        : lender_(std::exchange(other.lender_, nullptr)), borrowed_(other.borrowed_), own_(std::move(other.own_))
    {
    }
    AnchorDescriptor& operator=(AnchorDescriptor&&) = delete;
    ~AnchorDescriptor() { giveBack(); }

    int fd() const { return lender_ ? borrowed_ : own_.get(); }
    void borrowFrom(const FolderAnchor& lender, int fd)
    {
        lender_ = &lender;
        borrowed_ = fd;
    }
    void replace(platform::UniqueFd fd)
    {
        giveBack();
        own_ = std::move(fd);
    }

private:
    void giveBack()
    {
        if (const FolderAnchor* lender = std::exchange(lender_, nullptr)) lender->budget().giveBack(*lender);
    }
    const FolderAnchor* lender_ = nullptr;
    int borrowed_ = -1;
    platform::UniqueFd own_;
};

// Borrows the anchor's own descriptor, or re-opens its folder from the
// nearest ancestor that holds one, component by component; with none
// holding one, from the pass root's path. Every step is checked against the
// identity the folder had when it was listed.
std::expected<AnchorDescriptor, int> descriptorOf(const FolderAnchor& target)
{
    AnchorDescriptor handle;
    std::vector<const FolderAnchor*> below;  // folders to walk down through, nearest to the lender last
    const FolderAnchor* a = &target;
    bool borrowed = false;
    for (;;) {
        const int fd = a->budget().borrow(*a);
        if (fd >= 0) {
            handle.borrowFrom(*a, fd);
            borrowed = true;
            break;
        }
        below.push_back(a);
        if (!a->parent()) break;
        a = a->parent().get();
    }
    if (!borrowed) {
        const FolderAnchor* root = below.back();
        below.pop_back();
        auto opened = openChecked(AT_FDCWD, root->name(), root->identity());
        if (!opened) return std::unexpected(opened.error());
        handle.replace(std::move(opened->fd));
    }
    for (auto it = below.rbegin(); it != below.rend(); ++it) {
        auto opened = openChecked(handle.fd(), (*it)->name(), (*it)->identity());
        if (!opened) return std::unexpected(opened.error());
        handle.replace(std::move(opened->fd));
    }
    return handle;
}

FolderAccess::OpenResult tryOpenChild(const FolderAnchor& parent, const std::string& name,
                                      std::uint64_t expectedInode, std::uint64_t expectedDevice)
{
    auto base = descriptorOf(parent);
    if (!base) return std::unexpected(FolderAccess::Miss{base.error(), false, std::nullopt});
    const std::uint64_t device = expectedDevice != 0 ? expectedDevice : parent.identity().device;
    auto opened = openChecked(base->fd(), name, FolderIdentity{device, expectedInode});
    if (opened) return std::move(*opened);
    const int err = opened.error();
    if (err != ENOENT && err != ENOTDIR && err != ELOOP) return std::unexpected(FolderAccess::Miss{err, true, std::nullopt});
    // The name no longer names a folder: what it names now is looked at
    // from the same parent, never followed, so the map can hold it as it is.
    struct statx stx {};
    if (::statx(base->fd(), name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_BLOCKS | STATX_MTIME | STATX_ATIME,
                &stx) != 0)
        return std::unexpected(FolderAccess::Miss{errno, true, std::nullopt});
    // A folder again (it changed once more in between): not the one listed.
    if (S_ISDIR(stx.stx_mode)) return std::unexpected(FolderAccess::Miss{ESTALE, true, std::nullopt});
    return std::unexpected(FolderAccess::Miss{err, true, stx});
}

}  // namespace

// ---------------------------------------------------------------------------
// FolderAnchor, FolderLease

FolderAnchor::FolderAnchor(std::shared_ptr<DescriptorBudget> budget, std::shared_ptr<const FolderAnchor> parent,
                           std::string name, FolderIdentity identity)
    : budget_(std::move(budget)), parent_(std::move(parent)), name_(std::move(name)), identity_(identity)
{
}

FolderAnchor::~FolderAnchor() { budget_->forget(*this); }

FolderLease::~FolderLease() { anchor_->budget().leaseEnded(*anchor_); }

// ---------------------------------------------------------------------------
// DescriptorBudget

DescriptorBudget::DescriptorBudget(int limit) : limit_(std::max(limit, 0)) {}

DescriptorBudget::~DescriptorBudget() = default;

int DescriptorBudget::defaultLimit()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur == RLIM_INFINITY) return 1024;
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur / 4, 1024));
}

int DescriptorBudget::limit() const
{
    std::lock_guard lock(mutex_);
    return limit_;
}

int DescriptorBudget::held() const
{
    std::lock_guard lock(mutex_);
    return held_;
}

void DescriptorBudget::offer(const FolderAnchor& anchor, platform::UniqueFd fd)
{
    std::lock_guard lock(mutex_);
    if (!fd || anchor.fd_ >= 0 || anchor.leaseEnded_ || held_ >= limit_) return;  // fd closes on return
    anchor.fd_ = fd.release();
    ++held_;
    anchor.prevHeld_ = nullptr;
    anchor.nextHeld_ = firstHeld_;
    if (firstHeld_) firstHeld_->prevHeld_ = &anchor;
    firstHeld_ = &anchor;
}

int DescriptorBudget::borrow(const FolderAnchor& anchor)
{
    std::lock_guard lock(mutex_);
    if (anchor.fd_ < 0) return -1;
    ++anchor.borrowers_;
    return anchor.fd_;
}

void DescriptorBudget::giveBack(const FolderAnchor& anchor)
{
    std::lock_guard lock(mutex_);
    if (anchor.borrowers_ > 0) --anchor.borrowers_;
    if (anchor.borrowers_ == 0 && anchor.leaseEnded_) closeLocked(anchor);
}

void DescriptorBudget::leaseEnded(const FolderAnchor& anchor)
{
    std::lock_guard lock(mutex_);
    anchor.leaseEnded_ = true;
    if (anchor.borrowers_ == 0) closeLocked(anchor);
}

void DescriptorBudget::shed()
{
    std::lock_guard lock(mutex_);
    const int before = held_;
    for (const FolderAnchor* a = firstHeld_; a;) {
        const FolderAnchor* next = a->nextHeld_;
        if (a->borrowers_ == 0) closeLocked(*a);
        a = next;
    }
    // Hold fewer from now on, so that the next folders do not run the
    // process out of descriptors again at once.
    limit_ = std::min(limit_, before / 2);
}

void DescriptorBudget::forget(const FolderAnchor& anchor)
{
    std::lock_guard lock(mutex_);
    closeLocked(anchor);
}

void DescriptorBudget::closeLocked(const FolderAnchor& anchor)
{
    if (anchor.fd_ < 0) return;
    ::close(anchor.fd_);
    anchor.fd_ = -1;
    --held_;
    if (anchor.prevHeld_) anchor.prevHeld_->nextHeld_ = anchor.nextHeld_;
    else firstHeld_ = anchor.nextHeld_;
    if (anchor.nextHeld_) anchor.nextHeld_->prevHeld_ = anchor.prevHeld_;
    anchor.prevHeld_ = anchor.nextHeld_ = nullptr;
}

// ---------------------------------------------------------------------------
// FolderAccess

namespace FolderAccess {

bool isExhaustion(int error) { return error == EMFILE || error == ENFILE; }

OpenResult openRoot(const std::string& path)
{
    platform::UniqueFd fd(::open(path.c_str(), kFolderOpenFlags));
    if (!fd) return std::unexpected(Miss{errno, true, std::nullopt});
    Opened opened;
    if (::fstat(fd.get(), &opened.st) != 0) return std::unexpected(Miss{errno, true, std::nullopt});
    opened.fd = std::move(fd);
    return opened;
}

OpenResult openChild(const FolderLease& lease, std::string_view name, std::uint64_t expectedInode,
                     std::uint64_t expectedDevice)
{
    return tryOpenChild(lease.anchor(), std::string(name), expectedInode, expectedDevice);
}

}  // namespace FolderAccess

}  // namespace brackwyn
