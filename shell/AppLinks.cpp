/*
 * Turns the build's configured texts into optional links and composes support mails. Blank or
 * unusable texts become absent values here, so callers test only for presence.
 */
#include "shell/AppLinks.h"

#include "config/Settings.h"
#include "platform/BuildInfo.h"

namespace brackwyn {

namespace {

std::optional<std::string> address(std::string_view text)
{
    const std::string_view trimmed = SettingsText::trimWhitespaceAndNewlines(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace

std::optional<QUrl> AppLinks::link(std::string_view text)
{
    const std::optional<std::string> trimmed = address(text);
    if (!trimmed) return std::nullopt;
    const QUrl url(QString::fromStdString(*trimmed), QUrl::StrictMode);
    // Text without a scheme, such as "help/index.html", parses as valid but relative, and is
    // refused here.
    if (!url.isValid() || url.isRelative()) return std::nullopt;
    return url;
}

const AppLinks& AppLinks::build()
{
    namespace BuildInfo = platform::BuildInfo;
    // The values are matched to the members by position, so their order must follow the
    // declarations in AppLinks.
    static const AppLinks links{link(BuildInfo::supportURL),    address(BuildInfo::supportEmail),
                                link(BuildInfo::privacyPolicyURL), link(BuildInfo::termsURL),
                                link(BuildInfo::personalDataDeletionURL), link(BuildInfo::rateURL),
                                link(BuildInfo::websiteURL)};
    return links;
}

std::optional<QUrl> AppLinks::mailURL(const QString& address, const QString& subject, const QString& body)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address, QUrl::DecodedMode);
    // Encoding each part separately keeps its characters from splitting the query: "a & b" becomes
    // "a%20%26%20b". The result is plain ASCII, so fromLatin1 loses nothing.
    url.setQuery(QStringLiteral("subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject)) +
                     QStringLiteral("&body=") + QString::fromLatin1(QUrl::toPercentEncoding(body)),
                 QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

std::optional<QUrl> AppLinks::supportMailURL(const AppVersionInfo& version) const
{
    if (!supportEmail) return std::nullopt;
    return mailURL(QString::fromStdString(*supportEmail), QStringLiteral("Brackwyn support"),
                   QStringLiteral("\n\n\n--\n") + QString::fromStdString(version.supportText()));
}

}  // namespace brackwyn
