/*
 * Gathers version facts from the information dictionary and the machine, and formats them for
 * support. The parameterless current() feeds live sources into the two-argument one, which depends
 * only on its arguments.
 */
#include "shell/AppVersionInfo.h"

#include "shell/InfoDictionary.h"
#include "config/Settings.h"
#include "platform/MachineFacts.h"

namespace brackwyn {

namespace {

std::optional<std::string> trimmedText(const QJsonObject& info, const char* key)
{
    const QJsonValue value = info.value(QLatin1String(key));
    // A missing key gives an undefined value, so it takes the same exit as a value of another
    // type.
    if (!value.isString()) return std::nullopt;
    // The trimmed view points into these bytes, so they must outlive it; the return copies the
    // text out.
    const QByteArray bytes = value.toString().toUtf8();
    const std::string_view trimmed =
        SettingsText::trimWhitespaceAndNewlines(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace

AppVersionInfo::System AppVersionInfo::System::running()
{
    return {platform::MachineFacts::runningKernelVersion(), platform::MachineFacts::hardwareModel(),
            std::string(platform::MachineFacts::buildArchitecture())};
}

AppVersionInfo AppVersionInfo::current(const QJsonObject& info, const System& system)
{
    AppVersionInfo facts;
    facts.version = trimmedText(info, InfoDictionary::Key::shortVersion).value_or("Unknown");
    facts.build = trimmedText(info, InfoDictionary::Key::version).value_or("Unknown");
    facts.copyright = trimmedText(info, InfoDictionary::Key::copyright);
    facts.macOSVersion = system.version;
    facts.macModel = system.model;
    facts.architecture = system.architecture;
    return facts;
}

AppVersionInfo AppVersionInfo::current() { return current(InfoDictionary::main(), System::running()); }

std::string AppVersionInfo::supportText() const
{
    // Version "2.1" with build "40" gives "Brackwyn 2.1 (40)".
    std::string text = "Brackwyn " + version + " (" + build + ")\n";
    text += "Linux " + macOSVersion + "\n";
    text += macModel ? *macModel + ", " + architecture : architecture;
    return text;
}

}  // namespace brackwyn
