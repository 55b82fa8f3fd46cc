#pragma once

#include <string>

namespace brackwyn::platform {

// A failed system call, by its errno.
struct PosixError {
    int code = 0;
    // The system's English sentence for the code ("No such file or
    // directory"), whatever locale the process runs in: these sentences end
    // up in logs and in messages built from English text.
    std::string description() const;
    friend bool operator==(const PosixError&, const PosixError&) = default;
};

}  // namespace brackwyn::platform
