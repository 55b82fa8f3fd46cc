// The views' tests: a QApplication on the offscreen platform in the
// application's look (Fusion, the dark palette) with a fixed font, and the
// data, config, cache and data-home folders pointed at a temporary folder
// before anything reads them, so that no test touches the person's own
// settings or data.
//
// The font is the same on every machine: its files are loaded into the
// application, the machine's font configuration is replaced by one of the
// test's own (no other fonts to fall back on, no desktop's hinting,
// antialiasing or substitution rules), and the font carries its hinting
// itself. A label's measured height then does not depend on which fonts or
// font settings the machine running the suite happens to have.

#include "platform/SanitizerDefaults.h"
#include "support/TempDir.h"
#include "support/TestScreens.h"
#include "support/TsanQt.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/AppStyle.h"
#include "ui/kit/ThemeColors.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Antialiased grey-scale outlines, light hinting, and the generic names
// mapped onto the loaded files; no font folder, so only the application's
// own fonts exist.
std::string fontConfiguration(const std::string& cacheFolder)
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
           "  <cachedir>" + cacheFolder + "</cachedir>\n"
           "  <match target=\"pattern\">\n"
           "    <test name=\"family\"><string>monospace</string></test>\n"
           "    <edit name=\"family\" mode=\"prepend\" binding=\"strong\"><string>DejaVu Sans Mono</string></edit>\n"
           "  </match>\n"
           "  <match target=\"pattern\">\n"
           "    <edit name=\"family\" mode=\"append\" binding=\"weak\"><string>DejaVu Sans</string></edit>\n"
           "  </match>\n"
           "  <match target=\"font\">\n"
           "    <edit name=\"antialias\" mode=\"assign\"><bool>true</bool></edit>\n"
           "    <edit name=\"hinting\" mode=\"assign\"><bool>true</bool></edit>\n"
           "    <edit name=\"hintstyle\" mode=\"assign\"><const>hintslight</const></edit>\n"
           "    <edit name=\"autohint\" mode=\"assign\"><bool>false</bool></edit>\n"
           "    <edit name=\"rgba\" mode=\"assign\"><const>none</const></edit>\n"
           "    <edit name=\"lcdfilter\" mode=\"assign\"><const>lcdnone</const></edit>\n"
           "    <edit name=\"embolden\" mode=\"assign\"><bool>false</bool></edit>\n"
           "  </match>\n"
           "</fontconfig>\n";
}

std::string offscreenScreens()
{
    std::string screens;
    for (const brackwyn::testing::TestScreen& screen : brackwyn::testing::testScreens()) {
        const QRect& g = screen.geometry;
        screens += std::string(screens.empty() ? "" : ",") + "{\"name\":\"" + screen.name + "\",\"x\":" +
                   std::to_string(g.x()) + ",\"y\":" + std::to_string(g.y()) + ",\"width\":" +
                   std::to_string(g.width()) + ",\"height\":" + std::to_string(g.height()) +
                   ",\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}";
    }
    return "{\"synchronousWindowSystemEvents\":false,\"windowFrameMargins\":true,\"screens\":[" + screens + "]}";
}

void loadFont(const char* file)
{
    const std::string path = std::string(BRACKWYN_TEST_FONT_DIR) + "/" + file;
    if (QFontDatabase::addApplicationFont(QString::fromStdString(path)) < 0) {
        std::fprintf(stderr, "The widget tests' font %s could not be loaded (scripts/install-deps installs it)\n",
                     path.c_str());
        std::exit(1);
    }
}

}  // namespace

// The fonts loaded from their files live in font sets of fontconfig that
// Qt frees when the application object goes. A death test's child ends with
// std::exit while the application object still lives: the leak checker then
// reports those sets, which are bounded and not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const brackwyn::testing::TempDir home;
    ::setenv("BRACKWYN_DATA_DIR", home.mkdir("data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home.mkdir("config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", home.mkdir("cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", home.mkdir("share").c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    {
        std::ofstream(home.file("fonts.conf")) << fontConfiguration(home.mkdir("fontconfig-cache"));
        ::setenv("FONTCONFIG_FILE", home.file("fonts.conf").c_str(), 1);
        ::unsetenv("FONTCONFIG_PATH");
        ::unsetenv("FONTCONFIG_SYSROOT");
    }

    // On the offscreen platform the screens of support/TestScreens.h: a
    // large primary one where windows open, and the screens of the laptops
    // and the desktop a window must fit, which a test moves a window to.
    std::vector<char*> arguments(argv, argv + argc);
    std::string platform;
    if (std::string_view(std::getenv("QT_QPA_PLATFORM")) == "offscreen") {
        std::ofstream(home.file("screens.json")) << offscreenScreens();
        platform = "offscreen:configfile=" + home.file("screens.json");
        arguments.push_back(const_cast<char*>("-platform"));
        arguments.push_back(platform.data());
    }
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
#if defined(BRACKWYN_TSAN_QT)
    brackwyn::testing::TsanQt::Instrumented<QApplication> app(count, arguments.data());
#else
    QApplication app(count, arguments.data());
#endif
    QApplication::setStyle(brackwyn::makeAppStyle());
    QApplication::setPalette(brackwyn::ThemeColors::palette());
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                             "DejaVuSans-BoldOblique.ttf", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"})
        loadFont(file);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    // Carried by every font derived from the application's: the glyphs'
    // hinting does not follow the machine, and a character the font lacks
    // is drawn as its missing-glyph box instead of in a font found elsewhere.
    font.setHintingPreference(QFont::PreferVerticalHinting);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias |
                                               QFont::NoFontMerging));
    QApplication::setFont(font);
    brackwyn::Symbols::useIconThemes();
    return RUN_ALL_TESTS();
}
