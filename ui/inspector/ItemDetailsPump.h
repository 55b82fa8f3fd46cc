#pragma once

// Feeds one view with the detail records of the item it shows. The reader
// works on a worker of its own and sends into a channel; each record is
// posted to the main thread tagged with the node id it was asked for, and
// applied only while that id is still the one shown. Asking for another id
// cancels the running channel (which stops the read) and starts a new one;
// so does the same id with another size, modification date or type (the
// item changed, or another one took its path). The same id with the same
// figures keeps the running read and what it delivered.

#include "model/DiskNode.h"
#include "services/ItemDetails.h"
#include "services/ItemDetailsReader.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brackwyn {

class ItemDetailsPump : public QObject {
    Q_OBJECT
public:
    using Reader = std::function<ItemDetailsStream(const DiskNode&)>;
    // Empty reader: the real one.
    explicit ItemDetailsPump(Reader reader = {}, QObject* parent = nullptr);
    ~ItemDetailsPump() override;

    // Starts reading `node` unless it is the item being read already, with
    // the same figures.
    void setNode(const DiskNode& node);
    // Reads the item again though the map's figures of it are the same:
    // what deleting it frees changes with hard links to it elsewhere. Only
    // the complete record is delivered, so what shows does not go back to
    // placeholders meanwhile; nothing without an item.
    void refresh();
    // Cancels the running read; a later setNode starts afresh.
    void stop();

    const std::optional<std::string>& nodeId() const { return nodeId_; }
    // Reads started and not yet ended (the benchmark's burst figure).
    static int liveReads();

signals:
    void recordArrived(const brackwyn::ItemDetails& record);

private:
    struct Read;
    void drain(const std::shared_ptr<Read>& read);

    void start(const DiskNode& node, bool onlyComplete);

    Reader reader_;
    std::optional<DiskNode> node_;
    std::optional<std::string> nodeId_;
    std::shared_ptr<Read> current_;
};

}  // namespace brackwyn
