/*
 * Reads the two settings that name a local model server and turns them into the platform object
 * the assistant generates with.
 */
#include "assistant/model/LocalModelSettings.h"

#include "platform/LocalModelServer.h"

namespace brackwyn {

namespace {

// A key that is not set and one that holds only blanks both give an empty string, so callers need
// to test just for empty.
std::string trimmedSetting(std::string_view key, const SettingsSources& sources)
{
    const auto value = SettingsReader::lookup(key, sources);
    return value ? std::string(SettingsText::trimSpacesAndTabs(*value)) : std::string();
}

}  // namespace

LocalModelSettings LocalModelSettings::make(const SettingsSources& sources)
{
    return {trimmedSetting("BRACKWYN_LOCAL_MODEL_URL", sources), trimmedSetting("BRACKWYN_LOCAL_MODEL", sources)};
}

std::shared_ptr<platform::ModelPlatform> LocalModelSettings::platform() const
{
    if (url.empty()) return std::make_shared<platform::NoModelPlatform>();
    platform::LocalModelServerPlatform::Settings settings;
    settings.url = url;
    settings.model = model;
    return std::make_shared<platform::LocalModelServerPlatform>(std::move(settings));
}

}  // namespace brackwyn
