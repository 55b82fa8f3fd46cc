/*
 * Finds applications, reads their records and measures their sizes. The loading calls copy the
 * service into a background task, where `inventory` or `selectedApps` filters the roots, drops
 * duplicates by file identity and sorts by name. The service's `measureSizes` sends results
 * through a channel: the parallel measurer goes first, then a last step handles the roots it could
 * not read and the applications that come from packages, and ends the stream. A provider without
 * its own version gets `DefaultMeasuring`, which keeps a few `measuredSize` calls going at a time.
 * Cancellation is polled, so work stops at the next check.
 */
#include "services/InstalledAppsService.h"

#include "platform/AppRoots.h"
#include "platform/PackageOwnership.h"
#include "platform/PathResolution.h"
#include "platform/PathText.h"
#include "services/NameOrder.h"

#include <QObject>
#include <QThreadPool>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace brackwyn {

namespace {

// Links are not dealt with here: callers that need the target pass the result on to
// `resolvingSymlinks`.
std::string standardizedBundle(std::string_view bundle)
{
    return platform::PathText::standardizingPath(bundle, {});
}

// The root a record's path measures: where its links lead. An application
// known only by its own desktop entry is measured as the entry itself, link
// or not: the entry is all that its uninstall removes. (The entry of a
// package is measured by its package's files instead: measurePackages.)
std::string measuredRoot(std::string_view path)
{
    const std::string root = standardizedBundle(path);
    if (platform::AppRoots::pathKind(root) == platform::AppRoots::Kind::desktopEntry) return root;
    return platform::PathResolution::resolvingSymlinks(root);
}

// The parts of a measurement together.
Measurement sumOf(const std::vector<Measurement>& parts)
{
    Measurement total;
    for (const Measurement& part : parts) {
        total.bytes += part.bytes;
        total.files += part.files;
    }
    return total;
}

// Drives the measuring of a provider without a stream of its own: a few
// measuredSize calls at a time, continued on the thread that asked.
class DefaultMeasuring : public std::enable_shared_from_this<DefaultMeasuring> {
public:
    // The provider is held by reference and must outlive the run. The context object belongs to
    // the thread that constructs this, so the completions arrive there and that thread needs a
    // running event loop.
    DefaultMeasuring(const InstalledAppsProviding& provider, std::vector<InstalledApp> apps, AppMeasurements stream)
        : provider_(provider), apps_(std::move(apps)), stream_(std::move(stream)), context_(new QObject)
    {
    }

    void begin(int limit)
    {
        // This object owns the stream, so a strong pointer in the stream's handler would make a
        // cycle and keep both alive.
        std::weak_ptr<DefaultMeasuring> weak = weak_from_this();
        // Set on whatever thread ends the stream; looked at after each
        // completion, as the calls in flight cannot be stopped midway.
        stream_->onTermination([weak] {
            if (auto self = weak.lock()) self->cancelled_ = true;
        });
        // The stream is otherwise finished by the last completion, and without applications there
        // would be none.
        if (apps_.empty()) {
            stream_->finish();
            return;
        }
        // A limit of 0 or less still runs one call. With a limit of 3 and five applications, 0, 1
        // and 2 start here, and 3 and 4 each start when an earlier one completes.
        const std::size_t width = static_cast<std::size_t>(std::max(1, limit));
        while (next_ < apps_.size() && running_.size() < width) launchNext();
    }

private:
    void launchNext()
    {
        const std::size_t index = next_++;
        QFuture<std::optional<Measurement>> future = provider_.measuredSize(apps_[index]);
        // Stored before the continuation is attached, so that `completed` finds the entry to
        // erase.
        running_.emplace(index, future);
        // The captured `self` is what keeps this object alive between calls, since `measureSizes`
        // drops its own pointer as soon as `begin` returns.
        future.then(context_.get(), [self = shared_from_this(), index](std::optional<Measurement> measurement) {
            self->completed(index, measurement);
        });
    }

    void completed(std::size_t index, std::optional<Measurement> measurement)
    {
        // Erased first, so that the emptiness test at the end looks only at the other calls.
        running_.erase(index);
        if (cancelled_) {
            // The continuation of a cancelled future does not run, so the remaining calls report
            // nothing more.
            for (auto& [other, future] : running_) future.cancel();
            running_.clear();
            return;
        }
        (void)stream_->send(AppMeasurement{apps_[index].path, measurement, {}});
        // Each completion starts at most one successor, which keeps the width constant. The stream
        // ends when nothing is left to start and nothing is running. Results go out in order of
        // completion and are told apart by path.
        if (next_ < apps_.size()) launchNext();
        else if (running_.empty()) stream_->finish();
    }

    struct LaterDelete {
        // The last reference can be the one held by a continuation running on this very object, so
        // deletion is left to its event loop.
        void operator()(QObject* object) const { object->deleteLater(); }
    };

    const InstalledAppsProviding& provider_;
    const std::vector<InstalledApp> apps_;
    const AppMeasurements stream_;
    std::unique_ptr<QObject, LaterDelete> context_;
    std::size_t next_ = 0;
    std::map<std::size_t, QFuture<std::optional<Measurement>>> running_;
    // Atomic because the stream may be ended on any thread. The other changing members are used
    // only on the thread that asked.
    std::atomic<bool> cancelled_{false};
};

}  // namespace

// --- the interface's own parts --------------------------------------------------

AppMeasurements InstalledAppsProviding::measureSizes(std::vector<InstalledApp> apps, int limit) const
{
    auto stream = std::make_shared<platform::Channel<AppMeasurement>>(platform::BufferingPolicy::unbounded);
    // After this line only the pending continuations own the driver, so it goes away with the last
    // of them.
    std::make_shared<DefaultMeasuring>(*this, std::move(apps), stream)->begin(limit);
    return stream;
}

std::optional<InstalledApp> InstalledAppsProviding::knownApp(std::string_view) const
{
    return std::nullopt;
}

// --- the service ----------------------------------------------------------------

InstalledAppsService::InstalledAppsService(std::vector<std::shared_ptr<const AppDiscovery>> discoveries,
                                           AppMetadataReader reader, std::optional<bool> isInventoryComplete)
    : discoveries_(std::move(discoveries)), reader_(std::move(reader))
{
    // A value given by the caller wins. Otherwise the inventory counts as complete when at least
    // one discovery is a `SpotlightAppDiscovery`. This is set in the body because it looks through
    // `discoveries_`, which must be filled first.
    isInventoryComplete_ = isInventoryComplete.value_or(
        std::any_of(discoveries_.begin(), discoveries_.end(), [](const std::shared_ptr<const AppDiscovery>& d) {
            return dynamic_cast<const SpotlightAppDiscovery*>(d.get()) != nullptr;
        }));
}

// Searches only the given roots, to a depth of at least 1, and so never claims a complete
// inventory. `sources.layout` is used for the discovery and `sources` is then moved into the
// reader, so `discoveries_` must stay declared before `reader_`: members are initialised in order
// of declaration.
InstalledAppsService::InstalledAppsService(std::vector<std::string> roots, int maxDepth,
                                           std::optional<std::string> ownBundleIdentifier,
                                           std::optional<std::string> ownBundlePath,
                                           AppMetadataReader::Sources sources)
    : discoveries_{std::make_shared<StandardLocationsDiscovery>(std::move(roots), std::max(1, maxDepth),
                                                                sources.layout)},
      reader_(std::move(ownBundleIdentifier),
              ownBundlePath ? std::optional<std::string>(standardizedBundle(*ownBundlePath)) : std::nullopt,
              std::move(sources)),
      isInventoryComplete_(false)
{
}

// Two paths to the same file or folder, through links or not, give the same key, such as
// "inode:2049:131". When the target cannot be read the resolved path has to do, and the prefixes
// keep the two sorts of key from ever matching.
std::string InstalledAppsService::duplicateKey(std::string_view bundle)
{
    const std::string resolved = platform::PathResolution::resolvingSymlinks(standardizedBundle(bundle));
    struct stat st {};
    if (::stat(resolved.c_str(), &st) == 0) {
        return "inode:" + std::to_string(static_cast<std::uint64_t>(st.st_dev)) + ":" +
               std::to_string(static_cast<std::uint64_t>(st.st_ino));
    }
    return "path:" + resolved;
}

InstalledApp InstalledAppsService::fallbackRecord(std::string_view bundle)
{
    const std::string path = standardizedBundle(bundle);
    std::string name = platform::AppRoots::plainName(path);
    if (name.empty()) name = "Unknown App";
    InstalledApp app(path, std::move(name), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                     distantPast, false, false, true, InstalledApp::Protection::protectedLocation);
    struct stat st {};
    // `lstat` does not follow links, so a link to a folder is not a folder here. If it fails, the
    // flag stays as the constructor left it.
    if (::lstat(path.c_str(), &st) == 0) app.isFolder = S_ISDIR(st.st_mode);
    return app;
}

InstalledApp InstalledAppsService::makeApp(std::string_view bundle, const AppMetadataReader& reader) const
{
    if (auto record = reader.readApp(bundle)) return std::move(*record);
    return fallbackRecord(bundle);
}

void InstalledAppsService::sortByName(std::vector<InstalledApp>& apps)
{
    // One collator serves the whole sort, and the sort is stable, so applications with equal names
    // stay in the order they were found.
    const QCollator collator = NameOrder::collator();
    std::stable_sort(apps.begin(), apps.end(), [&](const InstalledApp& a, const InstalledApp& b) {
        return NameOrder::compare(collator, a.name, b.name) < 0;
    });
}

std::vector<InstalledApp> InstalledAppsService::inventory(const std::vector<std::string>& extraBundles,
                                                          const platform::IsCancelled& isCancelled) const
{
    // Every discovery in turn, the standard folders first, so a root found
    // by several is recorded as the first one found it.
    std::vector<std::vector<std::string>> batches;
    for (const auto& discovery : discoveries_) {
        // Stopping here keeps the batches already gathered.
        if (platform::wasCancelled(isCancelled)) break;
        batches.push_back(discovery->discover(isCancelled));
    }
    // The index of the caller's own bundles: with two discoveries they are batch 2, read last.
    // Only that batch gets fallback records.
    const std::size_t explicitBatch = batches.size();
    batches.push_back(extraBundles);

    const AppMetadataReader reader = reader_.refreshed();
    const platform::AppRoots::Layout& layout = reader.layout();
    std::unordered_set<std::string> seen;
    std::vector<InstalledApp> result;
    for (std::size_t b = 0; b < batches.size(); ++b) {
        // A `break` leaves only the inner loop, so the flag carries the stop outwards. What was
        // read up to then is still sorted and returned.
        bool stop = false;
        for (const std::string& bundle : batches[b]) {
            if (!platform::AppRoots::isAppRootPath(bundle, layout)) continue;
            if (platform::wasCancelled(isCancelled)) {
                stop = true;
                break;
            }
            std::string key = duplicateKey(bundle);
            // Only looked up here. The key is inserted once a record exists, because otherwise a
            // root that one discovery's path could not yield would be shut out for the later ones.
            if (seen.contains(key)) continue;
            std::optional<InstalledApp> record = reader.readApp(bundle);
            if (!record) {
                // A later discovery may still read this root.
                if (b != explicitBatch) continue;
                record = fallbackRecord(bundle);
            }
            seen.insert(std::move(key));
            result.push_back(std::move(*record));
        }
        if (stop) break;
    }
    sortByName(result);
    return result;
}

std::vector<InstalledApp> InstalledAppsService::selectedApps(const std::vector<std::string>& bundles,
                                                             const platform::IsCancelled& isCancelled) const
{
    const AppMetadataReader reader = reader_.refreshed();
    std::unordered_set<std::string> seen;
    std::vector<InstalledApp> result;
    for (const std::string& bundle : bundles) {
        if (!platform::AppRoots::isAppRootPath(bundle, reader.layout())) continue;
        if (platform::wasCancelled(isCancelled)) break;
        // Unlike in `inventory`, the key can go in at once, because `makeApp` returns a record for
        // every bundle.
        if (!seen.insert(duplicateKey(bundle)).second) continue;
        result.push_back(makeApp(bundle, reader));
    }
    sortByName(result);
    return result;
}

// Returns one measurement per list, in the order of `lists`, so that callers can tell the packages
// apart. An unread list or an unfinished measurement drops the whole result.
std::optional<std::vector<Measurement>> InstalledAppsService::measurePackageParts(
    const std::vector<std::string>& lists, const platform::IsCancelled& isCancelled)
{
    // Every list must read: a size that leaves out a package is wrong, and
    // no size says less than a wrong one.
    std::vector<Measurement> parts;
    std::int64_t files = 0;
    for (const std::string& list : lists) {
        const std::optional<std::vector<std::string>> listed = platform::PackageOwnership::listedPaths(list);
        if (!listed) return std::nullopt;
        const auto measured = AllocatedSizeCalculator::measureItems(*listed, isCancelled);
        if (!measured) return std::nullopt;
        files += measured->files;
        parts.push_back(*measured);
    }
    // No file counted means there is nothing to report, so the answer is no size instead of 0
    // bytes. An empty `lists` ends here too.
    if (files == 0) return std::nullopt;
    return parts;
}

std::optional<Measurement> InstalledAppsService::measurePackages(const std::vector<std::string>& lists,
                                                                 const platform::IsCancelled& isCancelled)
{
    const std::optional<std::vector<Measurement>> parts = measurePackageParts(lists, isCancelled);
    if (!parts) return std::nullopt;
    return sumOf(*parts);
}

std::optional<Measurement> InstalledAppsService::measureOne(const std::string& path,
                                                            const platform::IsCancelled& isCancelled)
{
    // The result is an optional within an optional. An empty outer one ends the measuring without
    // a size, while an empty inner one hands the path to the slower walk.
    const auto bulk = AllocatedSizeCalculator::measureBulk(path, isCancelled);
    if (!bulk) return std::nullopt;
    if (*bulk) return *bulk;
    const auto walked = AllocatedSizeCalculator::measure(path, isCancelled);
    if (!walked) return std::nullopt;
    return *walked;
}

QFuture<std::vector<InstalledApp>> InstalledAppsService::loadApps() const
{
    return loadAppsWithOption({});
}

QFuture<std::vector<InstalledApp>> InstalledAppsService::loadAppsWithOption(std::vector<std::string> extraBundles) const
{
    // The task works on its own copy of the service, so the caller may let go of the original
    // before the future finishes.
    return platform::inBackground<std::vector<InstalledApp>>(
        [service = *this, extraBundles = std::move(extraBundles)](const platform::IsCancelled& isCancelled) {
            return service.inventory(extraBundles, isCancelled);
        });
}

QFuture<std::vector<InstalledApp>> InstalledAppsService::apps(std::vector<std::string> bundles) const
{
    return platform::inBackground<std::vector<InstalledApp>>(
        [service = *this, bundles = std::move(bundles)](const platform::IsCancelled& isCancelled) {
            return service.selectedApps(bundles, isCancelled);
        });
}

QFuture<std::optional<Measurement>> InstalledAppsService::measuredSize(InstalledApp app) const
{
    return platform::inBackground<std::optional<Measurement>>(
        [path = std::move(app.path), lists = std::move(app.packageLists)](const platform::IsCancelled& isCancelled) {
            // Package lists take precedence over the path, whose root would be no more than the
            // desktop entry of a package.
            if (!lists.empty()) return measurePackages(lists, isCancelled);
            return measureOne(measuredRoot(path), isCancelled);
        });
}

AppMeasurements InstalledAppsService::measureSizes(std::vector<InstalledApp> apps, int limit) const
{
    auto stream = std::make_shared<platform::Channel<AppMeasurement>>(platform::BufferingPolicy::unbounded);
    if (apps.empty()) {
        stream->finish();
        return stream;
    }
    // A package's entry is measured by what its packages installed, after
    // the others, on the pool; the rest by their roots.
    std::vector<InstalledApp> packaged;
    // The predicate moves each packaged application out just before its emptied slot is erased.
    // `roots` is built afterwards, so one index fits both `apps` and `roots`.
    std::erase_if(apps, [&](InstalledApp& app) {
        if (app.packageLists.empty()) return false;
        packaged.push_back(std::move(app));
        return true;
    });
    std::vector<std::string> roots;
    roots.reserve(apps.size());
    for (const auto& app : apps) roots.push_back(measuredRoot(app.path));
    // The caller's limit can lower the recommended number of workers but not raise it.
    const int workers = std::min(ParallelBundleMeasurer::recommendedWorkers(), limit);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    struct Failures {
        std::mutex mutex;
        std::vector<std::size_t> indexes;
    };
    auto failures = std::make_shared<Failures>();
    // The callbacks find an application and its root by index, and these lists must outlive this
    // call. `roots` is copied here because the measurer takes the original below.
    auto shared = std::make_shared<const std::pair<std::vector<InstalledApp>, std::vector<std::string>>>(
        std::move(apps), roots);
    // Everything runs as tasks of the application's pool (the measurer's
    // workers, and the last of them for what the bulk reader could not
    // read): nothing waits on a thread of its own, and the application
    // waits for what is left when it ends. The consumer stopping to listen
    // stops the measurer and the walks.
    QThreadPool* pool = pool_ ? pool_ : QThreadPool::globalInstance();
    auto measurer = ParallelBundleMeasurer::start(
        std::move(roots), workers,
        [stream, shared, failures, cancelled](std::size_t index, std::optional<Measurement> measurement) {
            // Results that come in after the consumer has stopped are dropped, failures included.
            if (cancelled->load()) return;
            if (measurement) {
                (void)stream->send(AppMeasurement{shared->first[index].path, measurement, {}});
            } else {
                // Several workers can report at once, so the list of failures needs the lock.
                std::lock_guard lock(failures->mutex);
                failures->indexes.push_back(index);
            }
        },
        [stream, shared, failures, cancelled, pool, packaged = std::move(packaged)] {
            // Those the bulk reader could not read, again one by one, so a
            // folder it refuses is still measured by the plain walk.
            std::vector<std::size_t> again;
            {
                std::lock_guard lock(failures->mutex);
                again = std::move(failures->indexes);
            }
            // Captures everything by value or shared pointer, since it may run as a later task,
            // after this callback has returned.
            const auto walkAndFinish = [stream, shared, cancelled, again = std::move(again), packaged] {
                const platform::IsCancelled isCancelled = [cancelled] { return cancelled->load(); };
                for (const std::size_t index : again) {
                    if (isCancelled()) break;
                    std::optional<Measurement> measurement = measureOne(shared->second[index], isCancelled);
                    // Checked again after measuring, so that a walk cut short by cancellation is
                    // not sent as an application without a size.
                    if (isCancelled()) break;
                    (void)stream->send(AppMeasurement{shared->first[index].path, measurement, {}});
                }
                for (const InstalledApp& app : packaged) {
                    if (isCancelled()) break;
                    const std::optional<std::vector<Measurement>> parts =
                        measurePackageParts(app.packageLists, isCancelled);
                    if (isCancelled()) break;
                    // When the packages could not be measured this goes out without a size, so the
                    // application still gets its answer.
                    AppMeasurement measured{app.path, std::nullopt, {}};
                    if (parts) {
                        measured.measurement = sumOf(*parts);
                        // Parts of 300 and 200 bytes give a measurement of 500 bytes and package
                        // sizes of 300 and 200, in the order of `packageLists`.
                        for (const Measurement& part : *parts) measured.packageSizes.push_back(part.bytes);
                    }
                    (void)stream->send(std::move(measured));
                }
                // Reached after a cancelled loop as well, so the stream is finished either way.
                stream->finish();
            };
            // With nothing left over, finishing is brief enough to do on the spot. Otherwise the
            // walks go to the pool as a task of their own.
            if (again.empty() && packaged.empty()) walkAndFinish();
            else pool->start(walkAndFinish);
        },
        pool);
    // The flag is set before the measurer is cancelled, so a result that arrives in between is
    // already dropped.
    stream->onTermination([cancelled, measurer] {
        cancelled->store(true);
        measurer->cancel();
    });
    return stream;
}

}  // namespace brackwyn
