#pragma once

// Node actions that write down what the views ask of them, in order, as
// "what:id" ("prepareDrag" for a drag), and count the parent-folder calls.

#include "ui/nodes/NodeActions.h"

#include <string>
#include <vector>

namespace brackwyn {

struct RecordingActions {
    std::vector<std::string> log;
    int prepared = 0;
    int up = 0;

    NodeActions actions()
    {
        NodeActions a = NodeActions::inert();
        auto record = [this](const char* what) {
            return [this, what](const DiskNode& node) { log.push_back(std::string(what) + ":" + std::string(node.id())); };
        };
        a.select = record("select");
        a.open = record("open");
        a.quickLook = record("quickLook");
        a.explain = record("explain");
        a.prepareDrag = [this] {
            ++prepared;
            log.push_back("prepareDrag");
        };
        return a;
    }
};

}  // namespace brackwyn
