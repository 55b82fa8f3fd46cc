// The process entry: the application object in the dark Fusion look, then
// the models and the main window. No command-line arguments of ours.

#include "app/BrackwynApp.h"
#include "config/Log.h"
#include "platform/SanitizerDefaults.h"
#include "ui/kit/AppStyle.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/ThemeColors.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv)
{
    using namespace brackwyn;
    Log::installMessageHandler();
    QApplication::setApplicationName(QStringLiteral("Brackwyn"));
    QApplication::setApplicationDisplayName(QStringLiteral("Brackwyn"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.brackwyn.Brackwyn"));
    QApplication app(argc, argv);
    // Qt 6.4 has no colour-scheme switch: the palette itself is dark.
    QApplication::setStyle(makeAppStyle());
    QApplication::setPalette(ThemeColors::palette());
    Symbols::useIconThemes();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/brand/BrandIcon.svg")));
    Motion::setReduceMotion(Motion::desktopReducesMotion().value_or(false));

    BrackwynApp brackwyn;
    brackwyn.showMainWindow();
    return QApplication::exec();
}
