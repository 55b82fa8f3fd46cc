#pragma once

// The state of scanning as the sidebar, the scan button and the storage
// summary show it.

#include "model/Date.h"

#include <cstdint>
#include <string>
#include <variant>

namespace brackwyn {

struct ScanPhase {
    struct Scanning {
        double progress = 0;      // fraction 0...1
        std::string currentPath;  // the item being read
        std::int64_t itemsFound = 0;
        friend bool operator==(const Scanning&, const Scanning&) = default;
    };
    struct Completed {
        Date date;  // when the scan finished
        friend bool operator==(const Completed&, const Completed&) = default;
    };
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };

    // The cases in their declared order; a phase starts idle.
    std::variant<Scanning, Completed, Failed, Idle> value{Idle{}};

    static ScanPhase scanning(double progress, std::string currentPath, std::int64_t itemsFound)
    {
        return {Scanning{progress, std::move(currentPath), itemsFound}};
    }
    static ScanPhase completed(Date date) { return {Completed{date}}; }
    static ScanPhase failed(std::string message) { return {Failed{std::move(message)}}; }
    static ScanPhase idle() { return {Idle{}}; }

    bool isScanning() const { return std::holds_alternative<Scanning>(value); }

    // Same case with equal payloads; progress compares as a double.
    friend bool operator==(const ScanPhase&, const ScanPhase&) = default;
};

}  // namespace brackwyn
