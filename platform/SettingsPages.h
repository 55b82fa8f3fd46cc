#pragma once

// Pages of the desktop's settings that a view may offer to open. The
// spec's platform opens its settings panes by address; Linux desktops
// have no common address scheme for their settings, so no such page
// exists here and a view offers no button that would do nothing.

#include <string_view>

namespace brackwyn::platform::SettingsPages {

// The settings pane of the on-device model ("Apple Intelligence").
inline constexpr std::string_view onDeviceModelPage = "x-apple.systempreferences:com.apple.Siri-Settings.extension";

// Whether this desktop can open the page at `address`.
bool canOpen(std::string_view address);

}  // namespace brackwyn::platform::SettingsPages
