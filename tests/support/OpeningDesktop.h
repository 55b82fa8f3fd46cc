#pragma once

// The fixture desktop as the item-opening service sees it: its catalog of
// applications, its mimeapps lists and its layout, with a session bus of
// the test's choosing (none: no file manager answers). Header-only: only
// tests that link the services library include it.

#include "services/FileOpeningService.h"
#include "support/AppFixture.h"

#include <QDBusConnection>

#include <string>

namespace brackwyn::testing {

struct OpeningDesktop : AppFixture {
    FileOpeningEnvironment environment(const QDBusConnection& bus = QDBusConnection(QStringLiteral("none"))) const
    {
        FileOpeningEnvironment environment;
        const platform::ApplicationPlaces where = places();
        environment.catalog = [where] { return platform::ApplicationCatalog::load(where, {}); };
        environment.lists = lists();
        environment.layout = layout;
        environment.bus = bus;
        return environment;
    }
    FileOpeningService service() const { return FileOpeningService::live(environment()); }
    void mimeapps(const std::string& text) const { dir.write("home/ann/.config/mimeapps.list", text); }
};

}  // namespace brackwyn::testing
