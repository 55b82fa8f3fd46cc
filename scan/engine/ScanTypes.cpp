#include "scan/engine/ScanTypes.h"

#include "config/AppConfig.h"
#include "platform/PathText.h"
#include "platform/PlatformWords.h"

#include <sys/resource.h>

#include <algorithm>

namespace brackwyn {

std::string ScanTarget::path() const
{
    if (kind_ == Kind::thisMac) return "/";
    std::string p = location_;
    if (p.size() >= 2 && p.back() == '/') p.pop_back();
    if (p.empty()) return "/";
    return p;
}

std::string ScanTarget::displayName() const
{
    if (kind_ == Kind::thisMac) return std::string(platform::PlatformWords::thisComputer);
    std::string last = platform::PathText::lastPathComponent(location_);
    return last.empty() ? path() : last;
}

std::string ScanFailure::sentence(ScanEngineError error)
{
    switch (error) {
    case ScanEngineError::targetMissing:
        return "The folder to scan doesn't exist any more. Check that its disk is connected, then scan again.";
    case ScanEngineError::targetNotAFolder: return "The item to scan isn't a folder. Choose a folder, then scan again.";
    case ScanEngineError::tooFewDescriptors: {
        // The soft limit says why, where it is the cause.
        struct rlimit limit {};
        const bool known = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
        return "The scan stopped: Brackwyn can't open enough files at once" +
               (known ? " (its limit is " + std::to_string(limit.rlim_cur) + ")" : std::string()) +
               ". Raise the open-file limit (ulimit -n), then scan again.";
    }
    }
    return {};
}

ScanSummary ScanSummary::merging(const std::optional<ScanSummary>& previous) const
{
    ScanSummary merged = *this;
    if (!previous) return merged;
    if (merged.unreadableCount == 0) merged.unreadableCount = previous->unreadableCount;
    if (!merged.refusedCount) merged.refusedCount = previous->refusedCount;
    if (merged.elapsedSeconds == 0.0) merged.elapsedSeconds = previous->elapsedSeconds;
    if (!merged.coverage) merged.coverage = previous->coverage;
    return merged;
}

bool ScanSummary::targetWasSkipped() const
{
    if (fileCount != 0 || totalBytes != 0 || !coverage) return false;
    const std::string target = platform::PathText::standardizingPath(this->target.path());
    return std::any_of(coverage->skippedItems.begin(), coverage->skippedItems.end(), [&](const SkippedItem& item) {
        return platform::PathText::standardizingPath(item.path) == target;
    });
}

ScanTicker::ScanTicker(const platform::Clock& clock) : clock_(clock), startTime_(clock.monotonicNow()) {}

ScanProgress ScanTicker::snapshot() const
{
    ScanProgress p;
    p.filesCount = filesCount_.load();
    p.directoriesCount = directoriesCount_.load();
    p.totalBytes = totalBytes_.load();
    p.unreadableCount = unreadableCount_.load();
    p.currentPath = currentPath_.withLock([](const std::string& s) { return s; });
    p.elapsedSeconds = std::chrono::duration<double>(clock_.monotonicNow() - startTime_).count();
    p.itemsPerSecond = p.elapsedSeconds > 0.05 ? static_cast<double>(p.itemsFound()) / p.elapsedSeconds : 0.0;
    return p;
}

StreamCoordinator::StreamCoordinator(std::int64_t minimumMs, std::int64_t maximumMs, double factor)
    : minIntervalMs(std::max<std::int64_t>(minimumMs, 50))
    , maxIntervalMs(std::max(maximumMs, minimumMs))
    , backoffFactor(std::max(factor, 1.0))
{
}

StreamCoordinator StreamCoordinator::configured()
{
    const auto& config = AppConfig::shared();
    return StreamCoordinator(config.partialMinMs, config.partialMaxMs, config.partialBackoffFactor);
}

}  // namespace brackwyn

std::size_t std::hash<brackwyn::ScanTarget>::operator()(const brackwyn::ScanTarget& t) const noexcept
{
    using Kind = brackwyn::ScanTarget::Kind;
    const std::size_t discriminator = t.kind() == Kind::folder ? 1 : t.kind() == Kind::volume ? 2 : 0;
    if (t.kind() == Kind::thisMac) return discriminator;
    return discriminator * 0x9e3779b97f4a7c15ULL ^ std::hash<std::string>{}(t.location());
}
