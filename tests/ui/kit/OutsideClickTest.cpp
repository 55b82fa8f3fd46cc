#include "ui/kit/AnchoredPopover.h"
#include "ui/kit/Cursors.h"
#include "ui/kit/OutsideClickDismissal.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

using namespace brackwyn;

namespace {

// A parent window with a button, and a sheet over it holding the element.
struct SheetFixture {
    QWidget parent;
    QPushButton* button = new QPushButton("Behind", &parent);
    QDialog* sheet = new QDialog(&parent, Qt::Sheet);
    int calls = 0;
    OutsideClickDismissal* element = new OutsideClickDismissal([this] { ++calls; }, sheet);
    QPushButton* inside = new QPushButton("Inside", sheet);

    SheetFixture()
    {
        parent.resize(600, 400);
        button->setGeometry(20, 20, 120, 30);
        auto* layout = new QVBoxLayout(sheet);
        layout->addWidget(inside);
        layout->addWidget(element);
        parent.show();
        sheet->show();
        QApplication::processEvents();
    }

    // A press and release of `button` at `at` in the parent window, through
    // Qt's whole delivery as the window system would make it.
    void clickParent(Qt::MouseButton which, QPoint at = {80, 35})
    {
        QTest::mouseClick(parent.windowHandle(), which, {}, at);
    }
};

}  // namespace

TEST(OutsideClickDismissal, APressInTheParentWindowCallsTheActionLaterAndIsSwallowed)
{
    SheetFixture f;
    EXPECT_TRUE(f.element->isMonitoring());
    QSignalSpy behind(f.button, &QPushButton::clicked);
    for (const Qt::MouseButton which : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        const int before = f.calls;
        f.clickParent(which);
        QApplication::processEvents();
        EXPECT_EQ(f.calls, before + 1) << which;
    }
    EXPECT_EQ(behind.count(), 0);

    // The action runs on the next turn of the event loop, not inside the
    // press.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(80, 35), f.parent.mapToGlobal(QPointF(80, 35)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.element->overlay(), &press);
    EXPECT_EQ(f.calls, 3);
    QApplication::processEvents();
    EXPECT_EQ(f.calls, 4);
}

TEST(OutsideClickDismissal, APressInsideTheSheetIsDeliveredAndCallsNothing)
{
    SheetFixture f;
    QSignalSpy inside(f.inside, &QPushButton::clicked);
    QTest::mouseClick(f.sheet->windowHandle(), Qt::LeftButton, {}, f.inside->geometry().center());
    QApplication::processEvents();
    EXPECT_EQ(inside.count(), 1);
    EXPECT_EQ(f.calls, 0);
}

TEST(OutsideClickDismissal, NothingWhileAnotherSheetIsAttached)
{
    SheetFixture f;
    QDialog second(f.sheet, Qt::Sheet);
    second.show();
    QApplication::processEvents();
    f.clickParent(Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(f.calls, 0);
    second.hide();
    f.clickParent(Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(f.calls, 1);
}

TEST(OutsideClickDismissal, TheLatestActionRunsAndOneOverlayAfterRejoining)
{
    SheetFixture f;
    int replaced = 0;
    f.element->setOnOutsideClick([&] { ++replaced; });
    f.clickParent(Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(f.calls, 0);
    EXPECT_EQ(replaced, 1);

    // Leaving the window removes the overlay; joining again installs one.
    f.sheet->hide();
    QApplication::processEvents();
    EXPECT_FALSE(f.element->isMonitoring());
    QSignalSpy behind(f.button, &QPushButton::clicked);
    f.clickParent(Qt::LeftButton);
    EXPECT_EQ(behind.count(), 1);
    f.sheet->show();
    f.sheet->hide();
    f.sheet->show();
    QApplication::processEvents();
    EXPECT_TRUE(f.element->isMonitoring());
    EXPECT_EQ(f.parent.findChildren<QWidget*>("outsideClickOverlay", Qt::FindDirectChildrenOnly).size(), 1);
}

TEST(OutsideClickDismissal, NeverInAnOrdinaryWindowOrAPopup)
{
    int calls = 0;
    QWidget window;
    window.resize(300, 200);
    auto* element = new OutsideClickDismissal([&] { ++calls; }, &window);
    window.show();
    EXPECT_FALSE(element->isMonitoring());

    QWidget owner;
    owner.resize(300, 200);
    owner.show();
    QMenu popup(&owner);
    auto* inPopup = new OutsideClickDismissal([&] { ++calls; }, &popup);
    popup.addAction("One");
    popup.popup(QPoint(10, 10));
    QApplication::processEvents();
    EXPECT_FALSE(inPopup->isMonitoring());
    popup.close();
    QTest::mouseClick(owner.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
    QApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

TEST(Cursors, EachEntryPushesOneAndEachExitPopsOne)
{
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    Cursors::setPointingHandCursor(true);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    Cursors::setResizeCursor(true, true);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SizeHorCursor);
    // An exit pops whatever is on top, whatever its second argument says.
    Cursors::setResizeCursor(false, false);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    Cursors::setPointingHandCursor(false);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    Cursors::setResizeCursor(true, false);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SizeVerCursor);
    Cursors::setResizeCursor(false, true);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// A popover opens below its control, centred on it, and stays whole on the
// screen: moved in from an edge it would pass, and above its control
// where there is no room below.
TEST(AnchoredPopover, OpensWholeOnTheScreen)
{
    const QRect screen(0, 0, 1024, 600);
    const QSize size(296, 120);
    struct Case {
        const char* name;
        QRect anchor;
        QPoint expected;
    };
    const Case cases[] = {
        {"in the middle", QRect(500, 100, 14, 14), QPoint(507 - 148, 114)},
        {"at the left edge", QRect(4, 100, 14, 14), QPoint(0, 114)},
        {"at the right edge", QRect(1010, 100, 14, 14), QPoint(1024 - 296, 114)},
        {"near the bottom", QRect(500, 560, 14, 14), QPoint(507 - 148, 560 - 120)},
        {"exactly room below", QRect(500, 466, 14, 14), QPoint(507 - 148, 480)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at = AnchoredPopover::placement(c.anchor, size, screen);
        EXPECT_EQ(at, c.expected);
        EXPECT_TRUE(screen.contains(QRect(at, size)));
    }
    // On a second screen to the right, the left edge is that screen's.
    EXPECT_EQ(AnchoredPopover::placement(QRect(1030, 10, 14, 14), size, QRect(1024, 0, 800, 600)).x(), 1024);
    // Wider than the screen: its leading edge stays in view.
    EXPECT_EQ(AnchoredPopover::placement(QRect(500, 10, 14, 14), QSize(2000, 50), screen).x(), 0);
}
