/*
 * Answers false for every address, without looking at it.
 */
#include "platform/SettingsPages.h"

namespace brackwyn::platform::SettingsPages {

bool canOpen(std::string_view) { return false; }

}  // namespace brackwyn::platform::SettingsPages
