#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brackwyn::platform {

// Whether the application runs confined. On Linux the confinement that
// matters is a Flatpak sandbox, announced by the file "/.flatpak-info".
enum class SandboxState { enabled, disabled, unknown };

std::string_view rawValue(SandboxState state);
std::optional<SandboxState> sandboxStateFromRaw(std::string_view raw);

struct SandboxEnvironment {
    SandboxState state = SandboxState::unknown;

    // Read once per process, on first use; never changes afterwards.
    static const SandboxEnvironment& shared();

    // The state that a marker file at `flatpakInfoPath` gives: present and
    // a regular file -> enabled; absent -> disabled; present but unreadable
    // or of another type -> unknown.
    static SandboxState detect(const std::string& flatpakInfoPath = "/.flatpak-info");

    // Whether a sandbox's metadata lets the application see the host's
    // whole file system: the "filesystems" list of its [Context] group
    // grants "host" (also read-only, ":ro", or ":rw", ":create"), and no
    // later "!host" takes it back. False for text that is no such metadata.
    static bool grantsHostFileSystem(std::string_view flatpakInfoText);
    // The same for the metadata file of the running sandbox; false when it
    // cannot be read.
    static bool hasHostFileSystemAccess(const std::string& flatpakInfoPath = "/.flatpak-info");

    // The application's id from a sandbox's metadata (the "name" of its
    // [Application] group); nothing for text that names none.
    static std::optional<std::string> flatpakAppID(std::string_view flatpakInfoText);
    // The same for the running sandbox.
    static std::optional<std::string> currentFlatpakAppID(const std::string& flatpakInfoPath = "/.flatpak-info");
};

}  // namespace brackwyn::platform
