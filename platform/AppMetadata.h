#pragma once

// Versions that application packages declare about themselves, read from
// their files without running anything: a Flatpak's AppStream metainfo
// (the newest <release>) and a Snap's meta/snap.yaml (its top-level
// "version:").

#include <optional>
#include <string>
#include <string_view>

namespace brackwyn::platform::AppMetadata {

// The version of the first <release> of <releases> (AppStream lists the
// newest first); nothing when there is none or the XML is malformed
// before it.
std::optional<std::string> metainfoVersion(std::string_view xml);

// The value of the top-level "version:" line, without quotes.
std::optional<std::string> snapYamlVersion(std::string_view yaml);

// The version of an installed Flatpak: the metainfo of its active
// deployment (<root>/current/active/files/share/{metainfo,appdata}/<id>.*).
std::optional<std::string> flatpakVersion(const std::string& root, const std::string& id);
// The version of an installed Snap (<root>/current/meta/snap.yaml).
std::optional<std::string> snapVersion(const std::string& root);

}  // namespace brackwyn::platform::AppMetadata
