#include "platform/SandboxEnvironment.h"

#include <sys/stat.h>

#include <cerrno>

namespace brackwyn::platform {

std::string_view rawValue(SandboxState state)
{
    switch (state) {
    case SandboxState::enabled: return "enabled";
    case SandboxState::disabled: return "disabled";
    case SandboxState::unknown: return "unknown";
    }
    return "unknown";
}

std::optional<SandboxState> sandboxStateFromRaw(std::string_view raw)
{
    for (auto s : {SandboxState::enabled, SandboxState::disabled, SandboxState::unknown})
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

SandboxState SandboxEnvironment::detect(const std::string& flatpakInfoPath)
{
    struct stat st {};
    if (::lstat(flatpakInfoPath.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? SandboxState::disabled : SandboxState::unknown;
    return S_ISREG(st.st_mode) ? SandboxState::enabled : SandboxState::unknown;
}

const SandboxEnvironment& SandboxEnvironment::shared()
{
    static const SandboxEnvironment environment{detect()};
    return environment;
}

}  // namespace brackwyn::platform
