#pragma once

// One sentence, and where a permission is missing a hint, for an error that
// a removal failed with. The guarded purge and the application uninstaller
// call it for every failed item. Stateless; callable from any thread.

#include "removal/PermissionHint.h"
#include "removal/RemovalError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brackwyn::CleanupFailure {

struct Description {
    std::string message;
    std::optional<PermissionHint> hint;
    friend bool operator==(const Description&, const Description&) = default;
};

// The errno of a POSIX error, else that of its underlying error, looked up
// recursively. A code that does not fit in 32 bits is no errno.
std::optional<std::int32_t> posixCode(const RemovalError& error);

// The sentence for a status code of the file manager's removal of an
// application; nothing when the status has no sentence of its own.
std::optional<Description> finderMessage(std::int32_t status);

// The sentence for a failed removal of the item at `path`.
Description describe(const RemovalError& error, std::string_view path);

}  // namespace brackwyn::CleanupFailure
