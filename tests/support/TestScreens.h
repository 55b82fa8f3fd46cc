#pragma once

// The screens of the views' tests on the offscreen platform: a large one
// that holds every window the tests open at any of their sizes (the
// primary screen, where windows open), and side by side to its right the
// laptops' and a desktop's screens that the windows must fit, which a test
// moves a window to.

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <string>
#include <vector>

namespace brackwyn::testing {

struct TestScreen {
    std::string name;
    QRect geometry;
};

inline const std::vector<TestScreen>& testScreens()
{
    static const std::vector<TestScreen> screens{
        {"", QRect(0, 0, 2560, 1600)},
        {"1024x600", QRect(2560, 0, 1024, 600)},
        {"1280x720", QRect(3584, 0, 1280, 720)},
        {"1366x768", QRect(4864, 0, 1366, 768)},
        {"1920x1080", QRect(6230, 0, 1920, 1080)},
    };
    return screens;
}

// The screen of that name ("1024x600"), or null where the platform has
// none (a run on a real display).
inline QScreen* testScreen(const std::string& name)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name().toStdString() == name) return screen;
    return nullptr;
}

}  // namespace brackwyn::testing
