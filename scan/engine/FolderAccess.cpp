#include "scan/engine/FolderAccess.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace brackwyn {

namespace {

// Read-only, a folder or nothing, the last component never followed. Every
// folder a traversal reads is opened with exactly these.
constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool isExhaustion(int err) { return err == EMFILE || err == ENFILE; }

// Sleeps a little longer after each failed attempt (1 ms doubling up to
// 50 ms); false when the caller no longer wants to wait.
bool waitForDescriptors(int attempt, const FolderAccess::KeepWaiting& keepWaiting)
{
    if (keepWaiting && !keepWaiting()) return false;
    const auto delay = std::chrono::milliseconds(std::min(1 << std::min(attempt, 6), 50));
    std::this_thread::sleep_for(delay);
    return !keepWaiting || keepWaiting();
}

// Opens `name` under `dirFd` and checks the result against `identity`
// (device and inode).
FolderAccess::OpenResult openChecked(int dirFd, const std::string& name, const FolderIdentity& identity)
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
                                      std::uint64_t expectedInode)
{
    auto base = descriptorOf(parent);
    if (!base) return std::unexpected(base.error());
    return openChecked(base->fd(), name, FolderIdentity{parent.identity().device, expectedInode});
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

OpenResult openRoot(const std::string& path, const KeepWaiting& keepWaiting)
{
    for (int attempt = 0;; ++attempt) {
        platform::UniqueFd fd(::open(path.c_str(), kFolderOpenFlags));
        if (fd) {
            Opened opened;
            if (::fstat(fd.get(), &opened.st) != 0) return std::unexpected(errno);
            opened.fd = std::move(fd);
            return opened;
        }
        const int err = errno;
        if (!isExhaustion(err)) return std::unexpected(err);
        if (!waitForDescriptors(attempt, keepWaiting)) return std::unexpected(ECANCELED);
    }
}

OpenResult openChild(const FolderLease& lease, std::string_view name, std::uint64_t expectedInode,
                     const KeepWaiting& keepWaiting)
{
    const FolderAnchor& parent = lease.anchor();
    const std::string component(name);
    for (int attempt = 0;; ++attempt) {
        auto opened = tryOpenChild(parent, component, expectedInode);
        if (opened || !isExhaustion(opened.error())) return opened;
        parent.budget().shed();
        if (!waitForDescriptors(attempt, keepWaiting)) return std::unexpected(ECANCELED);
    }
}

}  // namespace FolderAccess

}  // namespace brackwyn
