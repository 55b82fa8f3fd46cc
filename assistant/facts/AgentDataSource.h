#pragma once

// Everything the assistant learns about the disk comes through this
// interface: the fact sheet of the item a chat is about, and the answers of
// the five tools the model may call over the scan (largest children, item
// details, the safety label, a search, recent changes). The coordinator and
// the model adapters hold it.
//
// Each operation may be called from any thread and answers through a
// QFuture; none fails. A fact sheet is always produced, and every tool
// answers a text: "That path is not in the current scan." (agentPathRefusal)
// when no map is available or its path does not resolve inside the map.
// A future is cancelled only when the data source goes away before it
// answers.

#include "assistant/facts/AgentSubject.h"
#include "assistant/facts/ItemFacts.h"

#include <QFuture>

#include <cstdint>
#include <optional>
#include <string>

namespace brackwyn {

class AgentDataSource {
public:
    virtual ~AgentDataSource() = default;

    virtual QFuture<ItemFacts> facts(AgentSubject subject) = 0;
    virtual QFuture<std::string> listChildren(std::string path, std::int64_t limit) = 0;
    virtual QFuture<std::string> itemDetails(std::string path) = 0;
    virtual QFuture<std::string> classifyPath(std::string path) = 0;
    virtual QFuture<std::string> findInScan(std::optional<std::string> name, std::optional<std::int64_t> minimumBytes,
                                            std::string path, std::int64_t limit) = 0;
    virtual QFuture<std::string> recentChanges(std::string path, std::int64_t days) = 0;
};

}  // namespace brackwyn
