#pragma once

// The About window's state, without a window: the version record and its
// copy acknowledgement, the update row read from the update manager, the
// two cards of links and the notice line. The view draws what this says
// and forwards its buttons here.

#include "shell/AppLinks.h"
#include "shell/AppVersionInfo.h"
#include "shell/UpdateManager.h"
#include "platform/Clock.h"
#include "ui/kit/UrlOpener.h"
#include "ui/kit/ViewTask.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <array>
#include <functional>
#include <optional>

namespace brackwyn {


// What the About window reaches beyond its inputs; tests give their own.
struct AboutViewEnvironment {
    // The version record as it stands when the window comes on screen.
    std::function<AppVersionInfo()> currentVersion = [] { return AppVersionInfo::current(); };
    // Replaces the clipboard's contents with plain text.
    std::function<void(const QString&)> copyText = copyToClipboard;
    UrlOpener open = openWithDesktop;
    // The copy acknowledgement's timer and the clock of the last-check text.
    platform::Scheduler* scheduler = nullptr;
};

class AboutViewModel : public QObject {
    Q_OBJECT
public:
    using Environment = AboutViewEnvironment;

    // The update row under the header.
    struct UpdateRow {
        enum class Kind { none, running, starting, unavailable };
        Kind kind = Kind::none;
        // running: the last-check text; starting: "Starting…";
        // unavailable: "Not available in this build".
        QString text;
        // unavailable: the problem, shown on hover.
        QString toolTip;
        // running: whether "Check for Updates…" can be pressed.
        bool canCheck = false;
        friend bool operator==(const UpdateRow&, const UpdateRow&) = default;
    };

    // One row of the first card; absent links leave their place empty.
    struct LinkRow {
        QString title;
        QString identifier;
        std::optional<QUrl> url;
        friend bool operator==(const LinkRow&, const LinkRow&) = default;
    };

    struct ButtonState {
        bool enabled = false;
        QString toolTip;
        friend bool operator==(const ButtonState&, const ButtonState&) = default;
    };

    static constexpr std::chrono::milliseconds copyAcknowledgement{1500};

    AboutViewModel(AppLinks links, AppVersionInfo version, UpdateManager* updates, Environment environment = {},
                   QObject* parent = nullptr);

    const AppLinks& links() const { return links_; }
    const AppVersionInfo& version() const { return version_; }
    bool didCopy() const { return didCopy_; }
    UpdateManager* updates() const { return updates_; }

    // "Version <version> (<build>)".
    QString versionLine() const;
    UpdateRow updateRow() const;
    // Whether any link of the cards is configured.
    bool showsLinks() const;
    std::array<LinkRow, 4> firstCardRows() const;
    ButtonState rateButton() const;
    ButtonState shareButton() const;
    // The notice line; absent without a copyright.
    std::optional<QString> copyrightLine() const;

    // Reads the version again, as each time the window comes on screen.
    void comeOnScreen();
    // Puts the version details on the clipboard and shows the checkmark
    // for 1.5 seconds from the first of a run of copies.
    void copyVersionDetails();
    void checkForUpdates();
    void rate();
    void openLink(const LinkRow& row);
    // The two ways of sharing the website.
    void copyWebsiteLink();
    void shareWebsiteByEmail();
    // The mail the share button writes: the subject "Brackwyn for Linux" and
    // the message, with the website's address.
    std::optional<QUrl> shareMailURL() const;

    static QString lastCheckText(std::optional<platform::Clock::WallTime> date, platform::Clock::WallTime now);

signals:
    // Anything the view shows changed.
    void changed();

private:
    void setDidCopy(bool value);

    AppLinks links_;
    AppVersionInfo version_;
    QPointer<UpdateManager> updates_;
    Environment environment_;
    bool didCopy_ = false;
    ViewTask acknowledgement_;
};

}  // namespace brackwyn
