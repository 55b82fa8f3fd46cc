#include "ui/inspector/ItemDetailsPump.h"

#include "platform/MainThread.h"

#include <QPointer>

#include <atomic>

namespace brackwyn {

namespace {
std::atomic<int> liveReadCount{0};
}

struct ItemDetailsPump::Read {
    std::string nodeId;
    // The map's figures of the item when the read began.
    std::int64_t size = 0;
    Date modified{};
    bool isDirectory = false;
    // A read again of the same item: only its complete record counts.
    bool onlyComplete = false;
    ItemDetailsStream stream;
    // One drain posted at a time; the drain takes every record waiting.
    std::shared_ptr<std::atomic<bool>> drainPosted = std::make_shared<std::atomic<bool>>(false);
};

ItemDetailsPump::ItemDetailsPump(Reader reader, QObject* parent) : QObject(parent), reader_(std::move(reader))
{
    if (!reader_) reader_ = [](const DiskNode& node) { return ItemDetailsReader::details(node); };
}

ItemDetailsPump::~ItemDetailsPump() { stop(); }

int ItemDetailsPump::liveReads() { return liveReadCount.load(); }

void ItemDetailsPump::setNode(const DiskNode& node)
{
    // The same item as the map knew it: what was read still holds. A new
    // size, date or type at the same path is a changed or another item.
    if (nodeId_ && *nodeId_ == node.id() && current_ && current_->size == node.size() &&
        current_->modified == node.modifiedDate() && current_->isDirectory == node.isDirectory())
        return;
    start(node, false);
}

void ItemDetailsPump::refresh()
{
    if (!nodeId_ || !node_) return;
    // A read again that is still on its way reads what is there now: the
    // maps changing many times meanwhile need no other.
    if (current_ && current_->onlyComplete && current_->stream && !current_->stream->isEnded()) return;
    const DiskNode node = *node_;
    start(node, true);
}

void ItemDetailsPump::start(const DiskNode& node, bool onlyComplete)
{
    stop();
    node_ = node;
    nodeId_ = std::string(node.id());
    auto read = std::make_shared<Read>();
    read->onlyComplete = onlyComplete;
    read->nodeId = *nodeId_;
    read->size = node.size();
    read->modified = node.modifiedDate();
    read->isDirectory = node.isDirectory();
    read->stream = reader_(node);
    current_ = read;
    if (!read->stream) return;
    ++liveReadCount;
    read->stream->onTermination([] { --liveReadCount; });
    read->stream->onReady([weak = std::weak_ptr<Read>(read), posted = read->drainPosted,
                           guard = QPointer<ItemDetailsPump>(this)] {
        if (posted->exchange(true)) return;
        platform::postToObject(guard, [weak, posted](ItemDetailsPump& pump) {
            posted->store(false);
            if (const auto strong = weak.lock()) pump.drain(strong);
        });
    });
}

void ItemDetailsPump::stop()
{
    nodeId_.reset();
    node_.reset();
    if (current_ && current_->stream) current_->stream->cancel();
    current_.reset();
}

void ItemDetailsPump::drain(const std::shared_ptr<Read>& read)
{
    // A record of an item no longer shown is dropped.
    while (read == current_ && nodeId_ && *nodeId_ == read->nodeId) {
        std::optional<ItemDetails> record = read->stream->tryReceive();
        if (!record) return;
        if (read->onlyComplete && record->tier < 3) continue;
        emit recordArrived(*record);
    }
}

}  // namespace brackwyn

#include "moc_ItemDetailsPump.cpp"
