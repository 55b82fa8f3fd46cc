#pragma once

// The version facts of the running program and machine, and the three-line
// text that people paste into a support request.

#include <QJsonObject>

#include <optional>
#include <string>

namespace brackwyn {

struct AppVersionInfo {
    // What the machine says of itself.
    struct System {
        // The operating system's version, major.minor.patch.
        std::string version;
        // The hardware model; absent when the firmware does not say.
        std::optional<std::string> model;
        // The processor family this program was built for.
        std::string architecture;

        static System running();
    };

    // The build's short version and build number; "Unknown" when missing.
    std::string version;
    std::string build;
    std::optional<std::string> copyright;
    std::string macOSVersion;
    std::optional<std::string> macModel;
    std::string architecture;

    // The record from an information dictionary and the machine's facts:
    // texts trimmed of white space and line breaks, a value that is not
    // text or is blank counting as missing.
    static AppVersionInfo current(const QJsonObject& info, const System& system);
    // This build's dictionary and the running machine, read now.
    static AppVersionInfo current();

    // "Brackwyn <version> (<build>)", "Linux <system version>" and
    // "<model>, <architecture>" (the architecture alone without a model),
    // joined by line feeds, no line feed at the end.
    std::string supportText() const;

    friend bool operator==(const AppVersionInfo&, const AppVersionInfo&) = default;
};

}  // namespace brackwyn
