#pragma once

// The application's information dictionary: the facts of this build under
// fixed keys, as the About window, the version text and the update
// settings read them. Made from BuildInfo; values keep their JSON types
// (the update flags are booleans), so that readers check types as they
// would with any dictionary handed to them.

#include <QJsonObject>

namespace brackwyn::InfoDictionary {

namespace Key {
inline constexpr const char* shortVersion = "ShortVersion";
inline constexpr const char* version = "Version";
inline constexpr const char* copyright = "Copyright";
inline constexpr const char* identifier = "Identifier";
// The update settings: the feed's address, the Ed25519 public key that
// signs updates (base64), and the two flags that must both be true.
inline constexpr const char* updateFeedURL = "UpdateFeedURL";
inline constexpr const char* updatePublicEDKey = "UpdatePublicEDKey";
inline constexpr const char* updateRequiresSignedFeed = "UpdateRequiresSignedFeed";
inline constexpr const char* updateVerifiesBeforeExtraction = "UpdateVerifiesBeforeExtraction";
}  // namespace Key

// This build's dictionary.
const QJsonObject& main();

}  // namespace brackwyn::InfoDictionary
