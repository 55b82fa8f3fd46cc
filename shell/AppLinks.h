#pragma once

// The build's links: help page, support address, legal pages, rating page
// and website. Each is optional, and an absent one hides what depends on
// it. They are deployment data, set when the project is configured
// (BRACKWYN_SUPPORT_URL and its siblings), and read once per process.

#include "shell/AppVersionInfo.h"

#include <QUrl>

#include <optional>
#include <string>
#include <string_view>

namespace brackwyn {

struct AppLinks {
    std::optional<QUrl> help;
    std::optional<std::string> supportEmail;
    std::optional<QUrl> privacyPolicy;
    std::optional<QUrl> terms;
    std::optional<QUrl> personalDataDeletion;
    std::optional<QUrl> rate;
    std::optional<QUrl> website;

    // This build's links.
    static const AppLinks& build();

    // A configured link: the text trimmed; absent when it is blank or not
    // an absolute URL.
    static std::optional<QUrl> link(std::string_view text);

    // A mail to the support address with the subject "Brackwyn support" and
    // a body of three empty lines, "--" and the version text; absent
    // without a support address or when no URL can be formed.
    std::optional<QUrl> supportMailURL(const AppVersionInfo& version) const;

    // A mail link to `address` (empty: no recipient yet) with a subject and
    // a body, both fully percent-encoded so that no character of them can
    // read as a delimiter or a space; absent when no URL can be formed.
    static std::optional<QUrl> mailURL(const QString& address, const QString& subject, const QString& body);

    friend bool operator==(const AppLinks&, const AppLinks&) = default;
};

}  // namespace brackwyn
