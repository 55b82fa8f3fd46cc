#pragma once

// The error value every removal path fails with and passes to
// CleanupFailure::describe: which kind of failure (a system call's errno, a
// file operation of ours, a status code of another program), its code, its
// own sentence, the sentence about where the item is now, and the error it
// came from, if any.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace brackwyn {

struct RemovalError {
    enum class Domain {
        posix,        // `code` is an errno
        fileManager,  // a failed file operation, by its own code (4, 260: no such file; 513: no write permission)
        status,       // a status code answered by another program
    };

    Domain domain = Domain::posix;
    std::int64_t code = 0;
    // The error's own sentence, shown when no rule has a better one.
    std::string description;
    // Where the item is now ("It was put back where it was."); may be empty.
    std::string recoverySuggestion;
    // The error this one came from.
    std::shared_ptr<const RemovalError> underlying;

    // An errno with the system's sentence for it.
    static RemovalError posix(std::int64_t code, std::string recoverySuggestion = {});
    static RemovalError fileManager(std::int64_t code, std::string description,
                                    std::optional<RemovalError> underlying = std::nullopt);
    static RemovalError status(std::int64_t code, std::string description);

    // A copy that says where the item is now.
    RemovalError withRecoverySuggestion(std::string suggestion) const;

    // Equal fields, underlying errors compared by value.
    friend bool operator==(const RemovalError& a, const RemovalError& b);
};

}  // namespace brackwyn
