#pragma once

// The update settings of the information dictionary, checked before any
// update code starts: an https feed address (http only to this computer,
// and only when the caller allows it for a debug build), the Ed25519
// public key that signs the updates, and both flags that make the feed
// signed and verified before anything is unpacked. The first problem in
// that order is the answer.

#include <QJsonObject>
#include <QUrl>

#include <array>
#include <cstdint>
#include <expected>
#include <string>

namespace brackwyn {

struct UpdaterConfiguration {
    enum class Problem { missingFeedURL, insecureFeedURL, missingPublicKey, invalidPublicKey, signedFeedNotRequired };

    QUrl feedURL;
    std::array<std::uint8_t, 32> publicEDKey{};

    using Result = std::expected<UpdaterConfiguration, Problem>;
    static Result load(const QJsonObject& info, bool allowsLoopbackHTTP);

    friend bool operator==(const UpdaterConfiguration&, const UpdaterConfiguration&) = default;
};

// The developer-facing sentence of a problem, naming the keys it speaks of.
// It goes to the log, for whoever builds the package; never to a screen.
std::string description(UpdaterConfiguration::Problem problem);

// What a person reads when this build has no working update settings,
// whichever the problem: where updates come from instead.
std::string updatesNotIncludedText();

}  // namespace brackwyn
