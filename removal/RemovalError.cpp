/*
 * Builds the error values of the removal code, one factory for each domain, and compares them. An
 * error may hold the one that caused it, which forms a chain that copies share and that equality
 * follows to its end.
 */
#include "removal/RemovalError.h"

#include "platform/PosixError.h"

#include <limits>

namespace brackwyn {

RemovalError RemovalError::posix(std::int64_t code, std::string recoverySuggestion)
{
    RemovalError error;
    error.domain = Domain::posix;
    error.code = code;
    // Checked before the cast, which would otherwise wrap: 4294967297 would become 1 and borrow
    // the sentence of EPERM.
    const bool fits = code >= std::numeric_limits<int>::min() && code <= std::numeric_limits<int>::max();
    error.description = fits ? platform::PosixError{static_cast<int>(code)}.description()
                             : "Unknown error " + std::to_string(code);
    error.recoverySuggestion = std::move(recoverySuggestion);
    return error;
}

RemovalError RemovalError::fileManager(std::int64_t code, std::string description,
                                       std::optional<RemovalError> underlying)
{
    RemovalError error;
    error.domain = Domain::fileManager;
    error.code = code;
    error.description = std::move(description);
    // The cause is const, so copies of this error can share it without one changing another's.
    if (underlying) error.underlying = std::make_shared<const RemovalError>(std::move(*underlying));
    return error;
}

RemovalError RemovalError::status(std::int64_t code, std::string description)
{
    RemovalError error;
    error.domain = Domain::status;
    error.code = code;
    error.description = std::move(description);
    return error;
}

RemovalError RemovalError::withRecoverySuggestion(std::string suggestion) const
{
    RemovalError copy = *this;
    copy.recoverySuggestion = std::move(suggestion);
    return copy;
}

bool operator==(const RemovalError& a, const RemovalError& b)
{
    if (a.domain != b.domain || a.code != b.code || a.description != b.description ||
        a.recoverySuggestion != b.recoverySuggestion)
        return false;
    // With a cause missing on either side, the errors are equal only if both lack one; past this
    // line both pointers can be dereferenced.
    if (!a.underlying || !b.underlying) return !a.underlying && !b.underlying;
    return *a.underlying == *b.underlying;
}

}  // namespace brackwyn
