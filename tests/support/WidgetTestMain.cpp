// The views' tests: a QApplication on the offscreen platform in the
// application's look (Fusion, the dark palette) with a fixed font, and the
// data, config, cache and data-home folders pointed at a temporary folder
// before anything reads them, so that no test touches the person's own
// settings or data.

#include "support/TempDir.h"
#include "support/TsanQt.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/ThemeColors.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const brackwyn::testing::TempDir home;
    ::setenv("BRACKWYN_DATA_DIR", home.mkdir("data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home.mkdir("config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", home.mkdir("cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", home.mkdir("share").c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

#if defined(BRACKWYN_TSAN_QT)
    brackwyn::testing::TsanQt::Instrumented<QApplication> app(argc, argv);
#else
    QApplication app(argc, argv);
#endif
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(brackwyn::ThemeColors::palette());
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    brackwyn::Symbols::useIconThemes();
    return RUN_ALL_TESTS();
}
