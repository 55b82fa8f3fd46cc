/*
 * Turns the information dictionary into a complete configuration or the single problem that
 * stopped it. load() tests the feed address, the key and the two flags in turn, and fills a
 * configuration only after the last test has passed. Its helpers accept a value only in its proper
 * JSON type, and the loopback test reads the address as written while the other address tests use
 * the parsed URL.
 */
#include "shell/UpdaterConfiguration.h"

#include "shell/InfoDictionary.h"
#include "config/Settings.h"

#include <QByteArray>

#include <algorithm>
#include <optional>
#include <string_view>

namespace brackwyn {

namespace {

using Problem = UpdaterConfiguration::Problem;

// A text value trimmed of spaces and tabs (line breaks stay); nothing when
// the value is not text or is blank.
std::optional<std::string> spaceTrimmedText(const QJsonObject& info, const char* key)
{
    const QJsonValue value = info.value(QLatin1String(key));
    // An absent key reads as an undefined value, so it ends here just as a number or a flag does.
    if (!value.isString()) return std::nullopt;
    const std::string text = value.toString().toStdString();
    const std::string_view trimmed = SettingsText::trimSpacesAndTabs(text);
    if (trimmed.empty()) return std::nullopt;
    // Copied because the trimmed view may point into text, which ends with this function.
    return std::string(trimmed);
}

// The host exactly as written in the address (QUrl lower-cases it, and the
// loopback test must not: "LOCALHOST" is not one of the loopback names).
std::string writtenHost(std::string_view text)
{
    const std::size_t scheme = text.find("://");
    std::string_view authority = scheme == std::string_view::npos ? text : text.substr(scheme + 3);
    if (scheme == std::string_view::npos && authority.starts_with("//")) authority.remove_prefix(2);
    // Cut before looking for "@" or ":", since both may also occur in a path or query. For
    // "user@localhost:8080/feed" this leaves "user@localhost:8080", the next step
    // "localhost:8080", and the last return "localhost".
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // An IPv6 host contains colons itself, so it is taken by its brackets: in "[::1]:8080" the
    // closing one is at index 4, and the three characters after the first give "::1".
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        return std::string(authority.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    return std::string(authority.substr(0, authority.find(':')));
}

bool isLoopback(const std::string& host) { return host == "localhost" || host == "127.0.0.1" || host == "::1"; }

bool isTrue(const QJsonObject& info, const char* key)
{
    const QJsonValue value = info.value(QLatin1String(key));
    // The text "true" and the number 1 are not JSON booleans, so both count as false.
    return value.isBool() && value.toBool();
}

}  // namespace

UpdaterConfiguration::Result UpdaterConfiguration::load(const QJsonObject& info, bool allowsLoopbackHTTP)
{
    const std::optional<std::string> feed = spaceTrimmedText(info, InfoDictionary::Key::updateFeedURL);
    if (!feed) return std::unexpected(Problem::missingFeedURL);
    // Strict mode makes a malformed address invalid, where the default mode would try to repair
    // it.
    const QUrl url(QString::fromStdString(*feed), QUrl::StrictMode);
    if (!url.isValid() || url.host(QUrl::FullyEncoded).isEmpty()) return std::unexpected(Problem::missingFeedURL);

    const bool loopback = isLoopback(writtenHost(*feed));
    const QString scheme = url.scheme().toLower();
    // https passes for any host; http needs both a loopback host and the caller's permission.
    const bool secure = scheme == QLatin1String("https") ||
                        (scheme == QLatin1String("http") && loopback && allowsLoopbackHTTP);
    if (!secure) return std::unexpected(Problem::insecureFeedURL);
    // A user name or password in the address is refused even over https.
    if (!url.userName().isEmpty() || !url.password().isEmpty()) return std::unexpected(Problem::insecureFeedURL);

    const std::optional<std::string> keyText = spaceTrimmedText(info, InfoDictionary::Key::updatePublicEDKey);
    if (!keyText) return std::unexpected(Problem::missingPublicKey);
    // Standard base64 with its padding; any character outside the alphabet
    // (a line break included) fails the decoding.
    if (keyText->size() % 4 != 0) return std::unexpected(Problem::invalidPublicKey);
    const auto decoded =
        QByteArray::fromBase64Encoding(QByteArray::fromStdString(*keyText), QByteArray::AbortOnBase64DecodingErrors);
    // 32 bytes are written as 44 base64 characters, the last one padding. The exact size also
    // keeps the 32-byte copy below within the decoded data.
    if (!decoded || decoded.decoded.size() != 32) return std::unexpected(Problem::invalidPublicKey);

    // A flag that is missing, false or not a boolean gives the same problem, whichever of the two
    // it is.
    if (!isTrue(info, InfoDictionary::Key::updateRequiresSignedFeed) ||
        !isTrue(info, InfoDictionary::Key::updateVerifiesBeforeExtraction))
        return std::unexpected(Problem::signedFeedNotRequired);

    UpdaterConfiguration configuration;
    configuration.feedURL = url;
    std::copy_n(reinterpret_cast<const std::uint8_t*>(decoded.decoded.constData()), 32, configuration.publicEDKey.begin());
    return configuration;
}

std::string description(UpdaterConfiguration::Problem problem)
{
    // The feed and its key come from the build's configuration, so each
    // sentence names the setting that fixes it.
    switch (problem) {
    case Problem::missingFeedURL:
        return "No update feed is set: configure the build with BRACKWYN_UPDATE_FEED_URL, the feed's https address.";
    case Problem::insecureFeedURL:
        return "The update feed (BRACKWYN_UPDATE_FEED_URL) must use https (http only to this computer, in debug "
               "builds).";
    case Problem::missingPublicKey:
        return "No update key is set. Generate the Ed25519 key pair that signs updates and configure the build with "
               "its public key as BRACKWYN_UPDATE_PUBLIC_KEY.";
    case Problem::invalidPublicKey: return "BRACKWYN_UPDATE_PUBLIC_KEY is not a base64 Ed25519 public key.";
    case Problem::signedFeedNotRequired:
        return "The build must require a signed update feed and verify updates before unpacking them.";
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // about a new problem that has no sentence.
    return {};
}

std::string updatesNotIncludedText()
{
    return "Brackwyn doesn't update itself on Linux. Updates come from where you installed it: your package "
           "manager, or a newer version installed the same way.";
}

}  // namespace brackwyn
