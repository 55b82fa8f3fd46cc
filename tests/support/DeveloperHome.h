#pragma once

// A developer's home folder, made with the real tools where this computer
// has them and laid out as the tools lay out their folders where they are
// not run here. What each part is, relative to the home folder:
//
//   code/webapp/               a project: package.json, its sources and README
//     dist/                    its build output (html, scripts, styles)
//     node_modules/            its dependencies as npm installs them: packages
//                              with their own package.json, README.md,
//                              LICENSE and a shipped dist/ (next, react,
//                              lodash, ...), a nested node_modules, .bin
//                              links, npm's .package-lock.json and a
//                              bundler's cache in .cache/
//   code/site/                 a project whose dist/ holds the person's photo
//   code/rustapp/              a crate without dependencies, built with
//                              Debian's cargo (/usr/bin/cargo) into target/
//   code/rustnotes/            the same, with the person's NOTES.md in target/
//   code/javaapp/              a Maven project with target/ as `mvn package`
//                              leaves it (classes, surefire reports, the jar)
//   code/pyproj/               a Python project: .venv made by /usr/bin/python3
//                              -m venv (with pip), and __pycache__ that
//                              python3 -m compileall wrote
//   .cargo/                    cargo's home as rustup and cargo leave it:
//                              bin/ (cargo, rustc, rustup, cargo-fmt),
//                              registry/{index,cache,src}, git/{db,checkouts},
//                              credentials.toml, config.toml, env; the builds
//                              above run with CARGO_HOME here
//   .rustup/                   an installed toolchain and settings.toml
//   .cache/pip/                pip's http-v2 and wheels caches, hashed names
//   .cache/mozilla/firefox/<profile>/cache2, startupCache
//   .cache/google-chrome/Default/Cache/Cache_Data, Code Cache, GPUCache
//   .cache/go-build/           the Go build cache with its README and trim.txt
//   .cache/fontconfig/         another program's cache
//   .npm/_cacache, _logs       npm's cache
//   .config/google-chrome/     the browser's profile (bookmarks, logins)
//   .local/share/Trash/        the Trash, holding an old installer
//   Downloads/                 installers (.deb, .iso, .AppImage)
//   Videos/holiday.mp4, Documents/plan.odt
//
// Files hold plain bytes of a few kilobytes; only the tools' own output is
// what the tools wrote. Nothing is linked twice: a test that needs a hard
// link adds it.

#include <string>

namespace brackwyn::testing {

struct DeveloperHome {
    // Writes the home into the existing empty folder `home`. Empty when it
    // was made; otherwise why not: a tool this computer lacks (Debian's
    // cargo, python3 with its venv module) or one that failed, so that a
    // test can skip with that reason.
    static std::string make(const std::string& home);
};

}  // namespace brackwyn::testing
