#include "removal/CleanupFailure.h"

#include "model/LowercaseText.h"

#include <cerrno>
#include <limits>

namespace brackwyn::CleanupFailure {

namespace {

constexpr std::string_view kNoLongerExists = "The item no longer exists.";

bool fitsIn32Bits(std::int64_t code)
{
    return code >= std::numeric_limits<std::int32_t>::min() && code <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

std::optional<std::int32_t> posixCode(const RemovalError& error)
{
    if (error.domain == RemovalError::Domain::posix && fitsIn32Bits(error.code))
        return static_cast<std::int32_t>(error.code);
    if (error.underlying) return posixCode(*error.underlying);
    return std::nullopt;
}

std::optional<Description> finderMessage(std::int32_t status)
{
    switch (status) {
    case -128: return Description{"Cancelled. The app wasn't removed.", std::nullopt};
    case -600: return Description{"The file manager isn't running. Open it, then try again.", std::nullopt};
    case -1712:
        return Description{
            "The file manager didn't finish in time. If it is asking for a password, finish there, then try again.",
            std::nullopt};
    case -1743:
    case -1744:
        // No permission stands behind this here: the file manager is asked
        // without any grant, so there is nothing to point the person to.
        return Description{"The file manager refused to remove apps for Brackwyn. The app wasn't removed.",
                           std::nullopt};
    case -10004:
        return Description{"The file manager couldn't remove it: administrator rights are needed.", std::nullopt};
    default: return std::nullopt;
    }
}

Description describe(const RemovalError& error, std::string_view path)
{
    const std::optional<std::int32_t> posix = posixCode(error);
    const bool isApp = lowercasedPathExtension(path) == "app";

    if (error.domain == RemovalError::Domain::status && fitsIn32Bits(error.code)) {
        if (auto sentence = finderMessage(static_cast<std::int32_t>(error.code))) return *sentence;
    }
    const bool fileManager = error.domain == RemovalError::Domain::fileManager;
    if (posix == ENOENT) return {std::string(kNoLongerExists), std::nullopt};
    if (fileManager && (error.code == 4 || error.code == 260)) return {std::string(kNoLongerExists), std::nullopt};
    if (posix == EBUSY) return {"The item is in use. Quit the app using it, then try again.", std::nullopt};
    if (posix == EACCES)
        return {"You don't have permission to remove this item. It belongs to another user or to the system, so it "
                "needs an administrator.",
                std::nullopt};
    // Here a refusal comes from an immutable or append-only file, a sticky
    // folder or a security module, never from a privacy permission the
    // person could grant.
    if (posix == EPERM)
        return {std::string("The system doesn't allow removing this ") + (isApp ? "app" : "item") +
                    ": it's locked or protected, so it needs an administrator.",
                std::nullopt};
    if (fileManager && error.code == 513) return {"You don't have permission to remove this item.", std::nullopt};
    return {error.description, std::nullopt};
}

Description resultLine(const RemovalError& error, std::string_view path)
{
    Description line = describe(error, path);
    if (!error.recoverySuggestion.empty())
        line.message += (line.message.empty() ? "" : " ") + error.recoverySuggestion;
    return line;
}

}  // namespace brackwyn::CleanupFailure
