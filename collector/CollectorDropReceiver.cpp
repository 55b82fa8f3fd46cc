/*
 * Turns a drop into disk nodes in two stages. The first, started by payloads, runs readPayloads on
 * a pool thread: providers lists the drop's items, token parses the ones named by token, and
 * fileInfo measures the ones named by path. The second, resolve, takes the finished payloads,
 * builds new nodes for dropped files and looks up existing nodes for tokens. The functions share
 * no state, so what a call needs arrives in its arguments.
 */
#include "collector/CollectorDropReceiver.h"

#include "platform/FileTreeWalk.h"
#include "rules/KindIndexer.h"
#include "platform/MainThread.h"
#include "platform/UriList.h"

#include <QThreadPool>

#include <chrono>
#include <utility>

namespace brackwyn::CollectorDropReceiver {

namespace {

Date dateOf(std::int64_t seconds, std::int64_t nanoseconds)
{
    // Both parts are added at nanosecond precision and converted once, so Date's own tick alone
    // decides how much of the fraction is kept.
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(seconds) +
                                                           std::chrono::nanoseconds(nanoseconds)));
}

}  // namespace

std::vector<Provider> providers(const DropInput& input, std::string_view thisHost)
{
    std::vector<Provider> list;
    // Both conditions must hold. A token from another process is ignored, and a drag of our own
    // without a token falls through to the URI list.
    if (input.isFromThisProcess && input.token) {
        list.push_back(Provider{Provider::Kind::token, *input.token});
        return list;
    }
    if (input.uriList) {
        for (std::string& path : platform::UriList::localPaths(*input.uriList, thisHost))
            list.push_back(Provider{Provider::Kind::file, std::move(path)});
    }
    return list;
}

std::optional<DragToken> token(std::string_view text)
{
    return DragToken::fromPayload(text);
}

FileInfo fileInfo(const std::string& path, std::stop_token stop, Date now)
{
    namespace Walk = platform::FileTreeWalk;
    const std::expected<Walk::Item, Walk::Failure> item = Walk::itemAtPath(path);
    if (!item) return FileInfo{0, false, now};
    // Starts from the item's own blocks. A link to a folder keeps isDirectory false, so it returns
    // below and its target is not walked.
    FileInfo info{item->allocatedSize, item->isDirectory && !item->isSymbolicLink,
                  dateOf(item->modifiedSeconds, item->modifiedNanoseconds)};
    if (!info.isDirectory) return info;

    // The folder's own entry is not counted; everything below it is, once
    // for every time the listing shows it.
    std::int64_t total = 0;
    std::int64_t entries = 0;
    const auto walked = Walk::walk(
        path,
        [&](const Walk::Item& entry) {
            // The count goes up first, so the stop token is read at entries 512, 1024 and so on; a
            // folder with 511 entries is walked to its end. The entry at which the walk stops is
            // not added.
            if (++entries % entriesPerCancellationCheck == 0 && stop.stop_requested()) return Walk::Step::stop;
            // What another file system mounts here would never be freed
            // by removing this folder.
            if (!entry.isMountRoot) total += entry.allocatedSize;
            return Walk::Step::proceed;
        },
        Walk::WalkRules{.skipUnreadable = true});
    // A folder gone or turned into something else since it was examined
    // measures what the walk saw: nothing when it could not be opened.
    info.size = walked ? total : 0;
    return info;
}

std::vector<CollectorDropPayload> readPayloads(const DropInput& input, const Environment& environment,
                                               std::stop_token stop)
{
    const std::string host = environment.thisHost ? *environment.thisHost : platform::UriList::thisHost();
    // The clock is borrowed through a pointer, so it must outlive the read, including one running
    // on the pool.
    const platform::Clock& clock = environment.clock ? *environment.clock : platform::Clock::system();
    std::vector<CollectorDropPayload> payloads;
    for (const Provider& provider : providers(input, host)) {
        if (provider.kind == Provider::Kind::token) {
            // A token that does not parse adds nothing, so there can be fewer payloads than
            // providers.
            if (auto parsed = token(provider.value)) payloads.emplace_back(std::move(*parsed));
            continue;
        }
        FileInfo info;
        // Without a gate every path is measured in full.
        if (environment.gate && isSystemProtection(environment.gate(provider.value))) {
            // Refused by the Collector anyway: looked at, never walked.
            const auto item = platform::FileTreeWalk::itemAtPath(provider.value);
            info = FileInfo{0, item && item->isDirectory && !item->isSymbolicLink,
                            item ? dateOf(item->modifiedSeconds, item->modifiedNanoseconds) : clock.now()};
        } else {
            info = fileInfo(provider.value, stop, clock.now());
        }
        payloads.emplace_back(DroppedFile{provider.value, info.size, info.isDirectory, info.modified});
    }
    return payloads;
}

void payloads(QObject* context, DropInput input, Environment environment, std::stop_token stop,
              std::function<void(std::vector<CollectorDropPayload>)> done)
{
    auto reply = platform::replyOnMain(context, std::move(done));
    // The task owns the input and environment it was given, so the caller's copies may go away
    // while it runs.
    QThreadPool::globalInstance()->start(
        [input = std::move(input), environment = std::move(environment), stop = std::move(stop),
         reply = std::move(reply)]() mutable { reply(readPayloads(input, environment, stop)); });
}

ResolvedDrop resolve(const std::vector<CollectorDropPayload>& payloads, const DropContext& context)
{
    ResolvedDrop resolved;
    for (const CollectorDropPayload& payload : payloads) {
        if (const auto* file = std::get_if<DroppedFile>(&payload)) {
            const std::string_view path = file->path;
            const std::size_t slash = path.rfind('/');
            // For "/home/a.txt" the last slash is at 5 and the name is "a.txt". For "/" the same
            // cut would leave an empty name, so the path itself is used.
            const std::string_view name = path == "/" ? path : path.substr(slash + 1);
            DiskNode node = DiskNode::item(path, name);
            node.setSize(file->size)
                .setSizeIsKnown(true)
                .setCategory(StorageCategory::other)
                .setIsDirectory(file->isDirectory)
                .setModifiedDate(file->modified)
                .setAccessedDate(context.now)
                .setIsSafeToDelete(false)
                .setIsSIPProtected(context.gate && isSystemProtection(context.gate(path)));
            resolved.nodes.push_back(std::move(node));
            continue;
        }
        const DragToken& token = std::get<DragToken>(payload);
        if (const auto id = token.nodeID()) {
            std::optional<DiskNode> found;
            // The first place that knows the id wins; the later ones are asked only while nothing
            // is found.
            if (context.diskRoot) found = descendant(*context.diskRoot, *id);
            if (!found && context.canvasRoot) found = descendant(*context.canvasRoot, *id);
            if (!found && context.applicationAtPath) found = context.applicationAtPath(*id);
            if (found) resolved.nodes.push_back(std::move(*found));
        } else if (const auto filter = token.highlightFilter(); filter && context.highlightReport) {
            // The matches are copied after those of earlier tokens, without removing repeats.
            const auto& matches = context.highlightReport->stat(*filter).matches;
            resolved.highlightNodes.insert(resolved.highlightNodes.end(), matches.begin(), matches.end());
        }
    }
    return resolved;
}

}  // namespace brackwyn::CollectorDropReceiver
