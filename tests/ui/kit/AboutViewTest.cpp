/*
 * Checks the About window in two layers: the view model's texts, buttons and actions alone, then
 * the widget view built on that model. Each test makes a model from links, a version, an update
 * manager or null, and an environment of callbacks that record what would be copied or opened.
 * Clicks in the view travel through the model to those records, where the tests read them. The
 * surroundings and the manager are declared before the model, and the model before the view, so
 * that each object is destroyed before the things it refers to.
 */
#include "shell/InfoDictionary.h"
#include "shell/NetworkPathMonitor.h"
#include "shell/UpdateManager.h"
#include "platform/UserDefaults.h"
#include "support/TempDir.h"
#include "ui/kit/AboutView.h"
#include "ui/kit/AboutViewModel.h"
#include "ui/kit/ExternalLink.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace brackwyn;
using namespace std::chrono_literals;

namespace {

AppVersionInfo version(std::string build = "87", std::optional<std::string> copyright = std::string("(c) Us"))
{
    AppVersionInfo v;
    v.version = "1.4.2";
    v.build = std::move(build);
    v.copyright = std::move(copyright);
    // This field and macModel hold Linux values here: the copy test expects them back as "Linux
    // 6.1.0" and "ThinkPad X1".
    v.macOSVersion = "6.1.0";
    v.macModel = "ThinkPad X1";
    v.architecture = "x86-64";
    return v;
}

// The About window's surroundings, recorded.
struct Surroundings {
    // Time moves only when a test calls advance(), so timed states are checked to the millisecond
    // without sleeping.
    platform::ManualScheduler scheduler;
    QStringList copied;
    std::vector<QUrl> opened;
    // Build 88 differs from the 87 given to the models, so a text shows whether it came from the
    // constructor's version or from currentVersion.
    AppVersionInfo onScreen = version("88");

    // The callbacks capture this and the scheduler goes in by address. The Surroundings must
    // therefore outlive each model made with the result, and a copy of it would not receive the
    // records.
    AboutViewModel::Environment environment()
    {
        AboutViewModel::Environment e;
        e.currentVersion = [this] { return onScreen; };
        e.copyText = [this](const QString& text) { copied << text; };
        e.open = [this](const QUrl& url) { opened.push_back(url); };
        e.scheduler = &scheduler;
        return e;
    }
};

// An update manager in a chosen state.
struct Updates {
    // The order of these members matters: the defaults file lies in dir and the manager is given
    // defaults. Destruction runs in reverse, so the manager goes first and the folder last.
    brackwyn::testing::TempDir dir;
    platform::UserDefaults defaults{QString::fromStdString(dir.file("d.json"))};
    std::unique_ptr<UpdateManager> manager;

    explicit Updates(UpdaterConfiguration::Result configuration)
    {
        manager = std::make_unique<UpdateManager>(std::move(configuration), defaults,
                                                  std::make_unique<NetworkPathMonitor>(nullptr));
    }
};

template <typename T>
T* visibleChild(QWidget& root, const QString& name)
{
    // The search covers all descendants. isHidden() asks about the child's own state, so one that
    // was not hidden itself still counts when an ancestor is hidden. The result is null both when
    // no child has the name and when each of them is hidden.
    for (T* child : root.findChildren<T*>(name))
        if (!child->isHidden()) return child;
    return nullptr;
}

}  // namespace

// Without a manager the row is of kind none. With a manager whose configuration failed, the row
// still says it is starting, and the problem shows only after start().
TEST(AboutViewModel, UpdateRowFollowsTheManager)
{
    Surroundings s;
    AboutViewModel none(AppLinks{}, version(), nullptr, s.environment());
    EXPECT_EQ(none.updateRow().kind, AboutViewModel::UpdateRow::Kind::none);

    Updates problem(std::unexpected(UpdaterConfiguration::Problem::missingFeedURL));
    AboutViewModel model(AppLinks{}, version(), problem.manager.get(), s.environment());
    EXPECT_EQ(model.updateRow().kind, AboutViewModel::UpdateRow::Kind::starting);
    EXPECT_EQ(model.updateRow().text, "Starting\u2026");
    // The spy is connected before start(), or signals sent during that call would be missed. The
    // test asks for at least one, so the number of steps in between is left open.
    QSignalSpy changed(&model, &AboutViewModel::changed);
    problem.manager->start();
    EXPECT_GE(changed.count(), 1);
    const AboutViewModel::UpdateRow row = model.updateRow();
    EXPECT_EQ(row.kind, AboutViewModel::UpdateRow::Kind::unavailable);
    EXPECT_EQ(row.text, "Not available in this build");
    // Where updates come from, in a person's words: no build setting.
    EXPECT_EQ(row.toolTip.toStdString(), updatesNotIncludedText());
    EXPECT_FALSE(row.toolTip.contains(QStringLiteral("BRACKWYN_")));
}

TEST(AboutViewModel, LastCheckText)
{
    // A fixed time keeps the wording independent of the clock. It is 22:13:20 in UTC, so 26 hours
    // earlier is 20:13:20 on the day before and 3 hours earlier is 19:13:20 on the same day.
    const auto now = std::chrono::system_clock::time_point(1'700'000'000s);
    EXPECT_EQ(AboutViewModel::lastCheckText(std::nullopt, now), "Not checked yet");
    EXPECT_EQ(AboutViewModel::lastCheckText(now - 26h, now), "Checked yesterday");
    EXPECT_EQ(AboutViewModel::lastCheckText(now - 3h, now), "Checked 3 hours ago");
}

TEST(AboutViewModel, CopiesVersionDetailsAndKeepsTheFirstCopysTiming)
{
    Surroundings s;
    AboutViewModel model(AppLinks{}, version(), nullptr, s.environment());
    model.copyVersionDetails();
    EXPECT_TRUE(model.didCopy());
    // Build 87 shows that copying uses the version the model already holds; currentVersion would
    // have given 88.
    EXPECT_EQ(s.copied, QStringList{"Brackwyn 1.4.2 (87)\nLinux 6.1.0\nThinkPad X1, x86-64"});
    // The first copy at 0 ms starts a period of 1500 ms. The second, at 1000 ms, copies the text
    // again but does not extend it: the state is still on at 1499 ms and off at 1500 ms. A
    // restarted period would have lasted until 2500 ms.
    s.scheduler.advance(1000ms);
    model.copyVersionDetails();
    EXPECT_EQ(s.copied.size(), 2);
    s.scheduler.advance(499ms);
    EXPECT_TRUE(model.didCopy());
    s.scheduler.advance(1ms);
    EXPECT_FALSE(model.didCopy());
}

TEST(AboutViewModel, LinksCardsAndButtons)
{
    Surroundings s;
    AboutViewModel empty(AppLinks{}, version(), nullptr, s.environment());
    EXPECT_FALSE(empty.showsLinks());

    AppLinks mailOnly;
    mailOnly.supportEmail = "help@brackwyn.example";
    AboutViewModel mail(mailOnly, version(), nullptr, s.environment());
    EXPECT_TRUE(mail.showsLinks());
    // Rows keep their positions whether or not their link is configured; a row without a link has
    // no url. Support is therefore at index 1 even when it is the only link.
    const auto rows = mail.firstCardRows();
    EXPECT_FALSE(rows[0].url);
    // An ASSERT, because the url is dereferenced below.
    ASSERT_TRUE(rows[1].url);
    EXPECT_EQ(rows[1].title, "Contact Support");
    EXPECT_EQ(rows[1].identifier, "about.contact");
    EXPECT_EQ(rows[1].url->scheme(), "mailto");
    EXPECT_FALSE(rows[2].url);
    EXPECT_FALSE(rows[3].url);
    // A button's text goes with its flag: disabled, it names the missing setting; enabled, it says
    // what a click does.
    EXPECT_EQ(mail.rateButton(), (AboutViewModel::ButtonState{false, "Available when the Rate URL is configured"}));
    EXPECT_EQ(mail.shareButton(), (AboutViewModel::ButtonState{false, "Available when the website URL is configured"}));

    AppLinks rateOnly;
    rateOnly.rate = QUrl("https://brackwyn.example/rate");
    AboutViewModel rate(rateOnly, version(), nullptr, s.environment());
    EXPECT_EQ(rate.rateButton(), (AboutViewModel::ButtonState{true, "Open Brackwyn's rating page"}));
    EXPECT_FALSE(rate.shareButton().enabled);
    rate.rate();
    // The whole list is compared: the models before this one were only asked for their state and
    // must have opened nothing.
    EXPECT_EQ(s.opened, std::vector<QUrl>{QUrl("https://brackwyn.example/rate")});

    AppLinks site;
    site.website = QUrl("https://brackwyn.example/");
    AboutViewModel share(site, version(), nullptr, s.environment());
    EXPECT_EQ(share.shareButton(), (AboutViewModel::ButtonState{true, "Share Brackwyn by email or by copying its link"}));
    share.copyWebsiteLink();
    EXPECT_EQ(s.copied.last(), "https://brackwyn.example/");
    share.shareWebsiteByEmail();
    // The mail link carries subject and body percent-encoded in its query. They are fully decoded
    // here so that spaces and line breaks compare as plain text.
    const QUrlQuery query(s.opened.back());
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Brackwyn for Linux");
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded),
              "Find what's using space on your computer with Brackwyn.\n\nhttps://brackwyn.example/");
}

TEST(AboutView, ShowsTheVersionAndReadsItAgainOnScreen)
{
    Surroundings s;
    AboutViewModel model(AppLinks{}, version(), nullptr, s.environment());
    AboutView view(model);
    EXPECT_EQ(view.width(), 560);
    auto* line = view.findChild<QLabel*>("about.version");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), "Version 1.4.2 (87)");
    // A QLabel guesses the format by default, so text that looks like markup would be drawn as
    // rich text.
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    // Showing the view is what makes it ask currentVersion: the label changes from build 87 to 88
    // before show() returns, with no event loop run.
    view.show();
    EXPECT_EQ(line->text(), "Version 1.4.2 (88)");

    // No links: no cards; the notice line closes the window.
    EXPECT_EQ(view.findChild<QPushButton*>("about.rateBrackwyn"), nullptr);
    auto* notice = view.findChild<QLabel*>("about.copyright");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "(c) Us");
    // No update manager: no update row.
    EXPECT_EQ(visibleChild<QWidget>(view, "about.updates"), nullptr);

    auto* copy = view.findChild<QToolButton*>("about.copyVersion");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->toolTip(), "Copy version details for support");
    copy->click();
    EXPECT_EQ(s.copied.size(), 1);
    EXPECT_TRUE(model.didCopy());
}

TEST(AboutView, WithoutCopyrightThereIsNoNoticeLine)
{
    Surroundings s;
    AboutViewModel model(AppLinks{}, version("87", std::nullopt), nullptr, s.environment());
    AboutView view(model);
    // findChild also finds hidden widgets, so null means the label was not made at all.
    EXPECT_EQ(view.findChild<QLabel*>("about.copyright"), nullptr);
}

TEST(AboutView, ShowsTheUpdateRowAndTheConfiguredLinks)
{
    Surroundings s;
    Updates updates(std::unexpected(UpdaterConfiguration::Problem::insecureFeedURL));
    // The manager has already started when the model is made, so the model must read its present
    // state and cannot wait for a change signal.
    updates.manager->start();
    AppLinks links;
    links.supportEmail = "help@brackwyn.example";
    links.website = QUrl("https://brackwyn.example");
    AboutViewModel model(links, version(), updates.manager.get(), s.environment());
    AboutView view(model);
    view.show();

    auto* status = visibleChild<QLabel>(view, "about.updateStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), "Not available in this build");
    EXPECT_EQ(status->toolTip().toStdString(), updatesNotIncludedText());
    EXPECT_EQ(visibleChild<QPushButton>(view, "about.checkForUpdates"), nullptr);

    // Only Contact Support in the first card.
    EXPECT_EQ(view.findChild<ExternalLink*>("about.help"), nullptr);
    auto* contact = view.findChild<ExternalLink*>("about.contact");
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(contact->visibleText(), "Contact Support");
    contact->click();
    ASSERT_EQ(s.opened.size(), 1u);
    EXPECT_EQ(s.opened[0].scheme(), "mailto");

    // With no links this button does not exist, as the first view test shows. One with a website
    // but no rating link has both buttons, and only the one lacking its link is disabled.
    auto* rate = view.findChild<QPushButton*>("about.rateBrackwyn");
    ASSERT_NE(rate, nullptr);
    EXPECT_FALSE(rate->isEnabled());
    auto* share = view.findChild<QPushButton*>("about.shareBrackwyn");
    ASSERT_NE(share, nullptr);
    EXPECT_TRUE(share->isEnabled());
    ASSERT_NE(share->menu(), nullptr);
    QStringList titles;
    for (QAction* action : share->menu()->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Copy Link", "Send by Email\u2026"}));
}
