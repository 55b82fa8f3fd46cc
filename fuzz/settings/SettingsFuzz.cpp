// Feeds arbitrary bytes to the settings-file parser and the value readers:
// whatever a settings file holds, reading it must neither crash nor hang.
#include "config/AppConfig.h"
#include "config/Settings.h"
#include "platform/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    brackwyn::SettingsSources sources;
    if (brackwyn::platform::Utf8::isValid(text)) sources.file = brackwyn::AppConfigParser::parse(text);
    // Every value of the file through every reader.
    for (const auto& [key, value] : sources.file) {
        (void)brackwyn::AppConfig::readInt(key, 5, -10, 10, sources);
        (void)brackwyn::AppConfig::readDouble(key, 0.5, 0.0, 1.0, sources);
        (void)brackwyn::AppConfig::readBool(key, true, sources);
    }
    (void)brackwyn::AppConfig::make(sources, 8);
    return 0;
}
