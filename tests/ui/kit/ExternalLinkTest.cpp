/*
 * Checks the link control: the text it derives from an address, its tooltip, what it tells
 * assistive technology, and the pointer shape while hovered. Opening goes through a callback that
 * records the address, so no browser is started. The hover test relies on the application's stack
 * of override cursors, which all widgets share.
 */
#include "ui/kit/ExternalLink.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace brackwyn;

TEST(ExternalLink, DisplayTextOfAnAddress)
{
    // The scheme, the user's name and password, the query and the fragment are left out, while a
    // port stays. Only one closing slash is removed, so "/a/b//" becomes "/a/b/". Escapes in the
    // path are decoded, but an "xn--" host stays in its ASCII form. An address without a host is
    // shown whole.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"https://brackwyn.example/", "brackwyn.example"},
        {"https://brackwyn.example", "brackwyn.example"},
        {"https://brackwyn.example/a/b/", "brackwyn.example/a/b"},
        {"https://brackwyn.example/a/b//", "brackwyn.example/a/b/"},
        {"https://brackwyn.example:8443/x", "brackwyn.example:8443/x"},
        {"https://brackwyn.example:8443", "brackwyn.example:8443"},
        {"https://ann:pw@brackwyn.example/x?q=1#top", "brackwyn.example/x"},
        {"https://brackwyn.example/my%20page", "brackwyn.example/my page"},
        {"https://xn--bcher-kva.example/", "xn--bcher-kva.example"},
        {"mailto:help@brackwyn.example", "mailto:help@brackwyn.example"},
    };
    for (const auto& [url, text] : cases) EXPECT_EQ(ExternalLink::displayText(QUrl(url)), text) << url;
}

TEST(ExternalLink, OpensItsDestinationWithTheFullAddressInItsTooltip)
{
    std::vector<QUrl> opened;
    // The query and fragment are there to show that the tooltip keeps what the derived text would
    // drop.
    const QUrl destination("https://brackwyn.example/privacy?lang=en#data");
    ExternalLink titled(destination, QString("Privacy Policy"), nullptr, [&](const QUrl& url) { opened.push_back(url); });
    EXPECT_EQ(titled.visibleText(), "Privacy Policy");
    EXPECT_EQ(titled.accessibleName(), "Privacy Policy");
    EXPECT_EQ(titled.accessibleDescription(), "Opens in your browser");
    EXPECT_EQ(titled.toolTip(), "Opens https://brackwyn.example/privacy?lang=en#data in your browser");
    titled.show();
    QTest::mouseClick(&titled, Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<QUrl>{destination});

    ExternalLink bare(QUrl("https://brackwyn.example/help/"));
    EXPECT_EQ(bare.visibleText(), "brackwyn.example/help");
}

TEST(ExternalLink, AnnouncesItselfAsALink)
{
    std::vector<QUrl> opened;
    const QUrl destination("https://brackwyn.example/terms");
    ExternalLink link(destination, QString("Terms of Service"), nullptr, [&](const QUrl& url) { opened.push_back(url); });
    link.show();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&link);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Link);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Terms of Service");
    EXPECT_EQ(accessible->text(QAccessible::Description), "Opens in your browser");
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Assistive technology presses the link through this interface, without a mouse event, and
    // must reach the same callback as a click.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(opened, std::vector<QUrl>{destination});
}

TEST(ExternalLink, HoverPushesAndPopsOnePointingHand)
{
    ExternalLink link(QUrl("https://brackwyn.example"));
    link.show();
    // The stack has to be empty at the start, or the null checks below would prove nothing.
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&link, &enter);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&link, &leave);
    // Null after a single leave also proves that entering pushed only one cursor; a second would
    // still be there.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // A link that goes away under the pointer leaves the stack as it was.
    {
        ExternalLink gone(QUrl("https://brackwyn.example"));
        // No leave event follows, so destroying the link has to take its cursor off.
        QApplication::sendEvent(&gone, &enter);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
