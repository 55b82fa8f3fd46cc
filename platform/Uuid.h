#pragma once

// Identifiers of stored records: random UUIDs, written as upper-case text in
// the 8-4-4-4-12 form.

#include <QUuid>

#include <optional>
#include <string>
#include <string_view>

namespace brackwyn::platform::Uuid {

QUuid make();
// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
std::string text(const QUuid& uuid);
// The 36-character form only (either case); nothing for any other text.
std::optional<QUuid> parse(std::string_view text);

}  // namespace brackwyn::platform::Uuid
