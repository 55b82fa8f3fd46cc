/*
 * Turns the links, the version record and the update manager into the texts, rows and button
 * states of the About window, worked out at each call rather than kept. Whatever reaches outside,
 * such as the clipboard, opening an address or reading the version again, goes through the
 * functions of the environment given at construction. The changed signal comes from a signal of
 * the update manager, from a version that differs when the window comes on screen, or from a flip
 * of the copy flag; a listener then reads the getters again.
 */
#include "ui/kit/AboutViewModel.h"

#include "shell/UpdateManager.h"
#include "config/Formatting.h"
#include "ui/kit/Text.h"


namespace brackwyn {

// acknowledgement_ is built from environment_.scheduler, so environment_ must stay declared before
// it in the class: members are initialised in the order of their declaration.
AboutViewModel::AboutViewModel(AppLinks links, AppVersionInfo version, UpdateManager* updates,
                               Environment environment, QObject* parent)
    : QObject(parent),
      links_(std::move(links)),
      version_(std::move(version)),
      updates_(updates),
      environment_(std::move(environment)),
      acknowledgement_(environment_.scheduler, this)
{
    // Without an update manager nothing is connected, and updateRow() stays at Kind::none.
    if (updates_) {
        // One loop can hold these two because their member pointers have the same type. Each is
        // joined straight to changed, with no slot between.
        for (const auto signal : {&UpdateManager::stateChanged, &UpdateManager::lastUpdateCheckDateChanged})
            connect(updates_, signal, this, &AboutViewModel::changed);
        connect(updates_, &UpdateManager::canCheckForUpdatesChanged, this, &AboutViewModel::changed);
    }
}

QString AboutViewModel::versionLine() const
{
    return QStringLiteral("Version ") + QString::fromStdString(version_.version) + QStringLiteral(" (") +
           QString::fromStdString(version_.build) + QStringLiteral(")");
}

// Both times come from the caller, so the text can be asked for with a fixed "now".
QString AboutViewModel::lastCheckText(std::optional<platform::Clock::WallTime> date, platform::Clock::WallTime now)
{
    if (!date) return QStringLiteral("Not checked yet");
    return QStringLiteral("Checked ") + QString::fromStdString(RelativeDateFormat::named(*date, now));
}

// updates_ is a QPointer: should the manager be destroyed first, the row falls back to Kind::none
// instead of reading a dead object.
AboutViewModel::UpdateRow AboutViewModel::updateRow() const
{
    UpdateRow row;
    if (!updates_) return row;
    const UpdateManager::State& state = updates_->state();
    switch (state.kind) {
    case UpdateManager::State::Kind::running:
        row.kind = UpdateRow::Kind::running;
        // "Now" comes from the acknowledgement's clock, the one the environment's scheduler
        // decides. The text is made when asked for; the passing of time alone emits nothing.
        row.text = lastCheckText(updates_->lastUpdateCheckDate(), acknowledgement_.clock().now());
        row.canCheck = updates_->canCheckForUpdates();
        break;
    case UpdateManager::State::Kind::notStarted:
        row.kind = UpdateRow::Kind::starting;
        row.text = QString::fromUtf8("Starting\u2026");
        break;
    case UpdateManager::State::Kind::unavailable:
        row.kind = UpdateRow::Kind::unavailable;
        row.text = QStringLiteral("Not available in this build");
        row.toolTip = QString::fromStdString(state.message);
        break;
    }
    return row;
}

bool AboutViewModel::showsLinks() const
{
    return links_.help || links_.supportEmail || links_.privacyPolicy || links_.terms || links_.rate || links_.website;
}

// A row whose link is absent keeps its place with an empty url, which openLink() ignores. The
// support address is built from version_, so it can differ after comeOnScreen() has read a new
// record.
std::array<AboutViewModel::LinkRow, 4> AboutViewModel::firstCardRows() const
{
    return {{
        {QStringLiteral("Brackwyn Help"), QStringLiteral("about.help"), links_.help},
        {QStringLiteral("Contact Support"), QStringLiteral("about.contact"), links_.supportMailURL(version_)},
        {QStringLiteral("Privacy Policy"), QStringLiteral("about.privacyPolicy"), links_.privacyPolicy},
        {QStringLiteral("Terms of Service"), QStringLiteral("about.terms"), links_.terms},
    }};
}

AboutViewModel::ButtonState AboutViewModel::rateButton() const
{
    if (links_.rate) return {true, QStringLiteral("Open Brackwyn's rating page")};
    return {false, QStringLiteral("Available when the Rate URL is configured")};
}

AboutViewModel::ButtonState AboutViewModel::shareButton() const
{
    if (links_.website) return {true, QStringLiteral("Share Brackwyn by email or by copying its link")};
    return {false, QStringLiteral("Available when the website URL is configured")};
}

std::optional<QString> AboutViewModel::copyrightLine() const
{
    if (!version_.copyright) return std::nullopt;
    return QString::fromStdString(*version_.copyright);
}

// The comparison comes first so that showing the window again with the same version causes no
// redraw.
void AboutViewModel::comeOnScreen()
{
    AppVersionInfo current = environment_.currentVersion();
    if (current == version_) return;
    version_ = std::move(current);
    emit changed();
}

// The text is copied at each call, but the flag rises only once: with copies at 0 and 1000 ms the
// clipboard is written twice and the checkmark still goes at 1500 ms.
void AboutViewModel::copyVersionDetails()
{
    environment_.copyText(QString::fromStdString(version_.supportText()));
    setDidCopy(true);
}

// The flag is stored before changed goes out, so a listener that asks didCopy() gets the new
// value. The timer's end comes back through here with false.
void AboutViewModel::setDidCopy(bool value)
{
    if (didCopy_ == value) return;
    didCopy_ = value;
    emit changed();
    // The acknowledgement's task restarts only when the flag changes, so a
    // second copy keeps the first one's timing.
    if (didCopy_) acknowledgement_.start(copyAcknowledgement, [this] { setDidCopy(false); });
    else acknowledgement_.cancel();
}

void AboutViewModel::checkForUpdates()
{
    if (updates_) updates_->checkForUpdates();
}

void AboutViewModel::rate()
{
    if (links_.rate) environment_.open(*links_.rate);
}

void AboutViewModel::openLink(const LinkRow& row)
{
    if (row.url) environment_.open(*row.url);
}

// The fully encoded form keeps spaces and non-ASCII characters percent-encoded, so the address
// stays in one piece where it is pasted.
void AboutViewModel::copyWebsiteLink()
{
    if (links_.website) environment_.copyText(links_.website->toString(QUrl::FullyEncoded));
}

std::optional<QUrl> AboutViewModel::shareMailURL() const
{
    if (!links_.website) return std::nullopt;
    return AppLinks::mailURL(QString(), QStringLiteral("Brackwyn for Linux"),
                             QStringLiteral("Find what's using space on your computer with Brackwyn.") + QStringLiteral("\n\n") +
                                 links_.website->toString(QUrl::FullyEncoded));
}

void AboutViewModel::shareWebsiteByEmail()
{
    if (const std::optional<QUrl> url = shareMailURL()) environment_.open(*url);
}

}  // namespace brackwyn

#include "moc_AboutViewModel.cpp"
