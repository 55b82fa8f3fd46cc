/*
 * Exposes the build's constants as one JSON object, created on the first call to main() and shared
 * by reference afterwards.
 */
#include "shell/InfoDictionary.h"

#include "platform/BuildInfo.h"

namespace brackwyn::InfoDictionary {

namespace {

// The length is passed explicitly because a string_view need not end in a null character.
QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

}  // namespace

const QJsonObject& main()
{
    namespace BuildInfo = platform::BuildInfo;
    // The two flags bypass text() so that they remain JSON booleans.
    static const QJsonObject dictionary{
        {Key::shortVersion, text(BuildInfo::version)},
        {Key::version, text(BuildInfo::build)},
        {Key::copyright, text(BuildInfo::copyright)},
        {Key::identifier, text(BuildInfo::identifier)},
        {Key::updateFeedURL, text(BuildInfo::updateFeedURL)},
        {Key::updatePublicEDKey, text(BuildInfo::updatePublicKey)},
        {Key::updateRequiresSignedFeed, BuildInfo::updateRequiresSignedFeed},
        {Key::updateVerifiesBeforeExtraction, BuildInfo::updateVerifiesBeforeExtraction},
    };
    return dictionary;
}

}  // namespace brackwyn::InfoDictionary
