/*
 * Fills a folder with a mock developer home by mixing two kinds of content: filler files written
 * directly, and real output from running cargo and python3. `make` first checks that the tools
 * exist, then hands one `Writer`, rooted at the home, to a helper for each area. The helpers that
 * run tools return an error text, empty on success, and `make` stops at the first text that isn't
 * empty, leaving what was already written in place. Order matters for cargo: its home is written
 * before the crates are built, because those builds use it.
 */
#include "support/DeveloperHome.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace brackwyn::testing {

namespace {

namespace fs = std::filesystem;

// Absolute paths, so the check in `make` and the later runs concern the same executables whatever
// PATH holds.
constexpr const char* kCargo = "/usr/bin/cargo";
constexpr const char* kRustc = "/usr/bin/rustc";
constexpr const char* kPython = "/usr/bin/python3";

// Holds nothing but the root path, so its methods are const and the helpers share one by const
// reference. Missing parent folders are made on demand, so callers may write files in any order. A
// folder or link that can't be made throws from std::filesystem instead of returning a text.
class Writer {
public:
    explicit Writer(std::string home) : home_(std::move(home)) {}

    // A plain string join: with home "/tmp/h", "code/pyproj" gives "/tmp/h/code/pyproj". Joining
    // with fs::path's `/` would instead drop the home if `relative` began with a slash.
    std::string at(const std::string& relative) const { return home_ + "/" + relative; }

    // `count` is the exact size on disk, as the file is one repeated character. Programs and
    // libraries get 'E' as their fill, but they are not runnable and get no execute permission.
    void bytes(const std::string& relative, std::size_t count, char fill = 'x') const
    {
        text(relative, std::string(count, fill));
    }
    // Replaces a file that already exists. The stream is a temporary, so it is closed when the
    // statement ends and a tool started next reads the full contents.
    void text(const std::string& relative, const std::string& contents) const
    {
        const fs::path path = at(relative);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    }
    void folder(const std::string& relative) const { fs::create_directories(at(relative)); }
    // `target` is stored as given, not joined to the home, so a relative one resolves from the
    // link's own folder. Creating a link where something already exists throws, which is one
    // reason the home must start empty.
    void link(const std::string& target, const std::string& relative) const
    {
        const fs::path path = at(relative);
        fs::create_directories(path.parent_path());
        fs::create_symlink(target, path);
    }

private:
    std::string home_;
};

// Runs a tool in `folder` with `environment` added; empty when it ended
// well, else what it said.
std::string run(const std::string& program, const QStringList& arguments, const std::string& folder,
                const std::vector<std::pair<QString, QString>>& environment = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The system's tools, not a toolchain of the person running the tests.
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    // Inserted last, so a caller's value replaces an inherited one, such as a CARGO_HOME set in
    // the tester's shell.
    for (const auto& [name, value] : environment) env.insert(name, value);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QString::fromStdString(folder));
    // Puts stderr into the same stream, so the `readAll` below also returns the tool's error
    // messages.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromStdString(program), arguments);
    if (!process.waitForStarted(10'000)) return program + " could not be started";
    // Allows five minutes for a run. After the kill, the second wait gives the process time to be
    // reaped before `process` is destroyed.
    if (!process.waitForFinished(300'000)) {
        process.kill();
        process.waitForFinished();
        return program + " did not end";
    }
    // Both tests are needed, because the exit code means nothing after a crash. A failed build
    // reads "/usr/bin/cargo build --offline failed: " followed by the tool's output.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + " " + arguments.join(QLatin1Char(' ')).toStdString() + " failed: " +
               QString::fromLocal8Bit(process.readAll()).toStdString();
    return {};
}

// Writes a minimal crate and builds it in place. The package name is the last part of the path, so
// "code/rustapp" becomes "rustapp". With no dependencies, the offline build needs nothing from the
// registry, whose files in `.cargo` are only filler.
std::string crate(const Writer& w, const std::string& project)
{
    w.text(project + "/Cargo.toml",
           "[package]\nname = \"" + fs::path(project).filename().string() +
               "\"\nversion = \"0.1.0\"\nedition = \"2021\"\n\n[dependencies]\n");
    w.text(project + "/src/main.rs", "fn main() {\n    println!(\"{}\", 6 * 7);\n}\n");
    return run(kCargo, {QStringLiteral("build"), QStringLiteral("--offline")}, w.at(project),
               {{QStringLiteral("CARGO_HOME"), QString::fromStdString(w.at(".cargo"))},
                {QStringLiteral("RUSTC"), QString::fromLatin1(kRustc)}});
}

// Has to run before `crate`, which passes this folder to cargo as CARGO_HOME.
void cargoHome(const Writer& w)
{
    // rustup's proxies and what `cargo install` put there.
    for (const char* program : {"cargo", "rustc", "rustup", "cargo-fmt"}) w.bytes(std::string(".cargo/bin/") + program, 9000, 'E');
    w.text(".cargo/credentials.toml", "[registry]\ntoken = \"cio0123456789abcdef0123456789abcdef\"\n");
    // The real builds read this file, so it must stay valid cargo configuration; it limits them to
    // four parallel jobs.
    w.text(".cargo/config.toml", "[build]\njobs = 4\n");
    w.text(".cargo/env", "#!/bin/sh\ncase \":${PATH}:\" in *:\"$HOME/.cargo/bin\":*) ;; *) export PATH=\"$HOME/.cargo/bin:$PATH\" ;; esac\n");
    // The same registry folder name recurs under `cache` and `src` below, so change them together.
    const std::string index = ".cargo/registry/index/index.crates.io-6f17d22bba15001f";
    w.text(index + "/config.json", "{\"dl\":\"https://static.crates.io/crates\"}");
    // The index files crates by name: four letters or more go under the first two pairs
    // (se/rd/serde), three letters under 3 and the first letter (3/s/syn).
    w.bytes(index + "/.cache/se/rd/serde", 6000);
    w.bytes(index + "/.cache/3/s/syn", 6000);
    w.bytes(".cargo/registry/cache/index.crates.io-6f17d22bba15001f/serde-1.0.190.crate", 30000);
    w.bytes(".cargo/registry/cache/index.crates.io-6f17d22bba15001f/syn-2.0.39.crate", 40000);
    const std::string serde = ".cargo/registry/src/index.crates.io-6f17d22bba15001f/serde-1.0.190";
    w.text(serde + "/Cargo.toml", "[package]\nname = \"serde\"\n");
    w.bytes(serde + "/src/lib.rs", 20000);
    w.bytes(serde + "/README.md", 3000);
    w.bytes(serde + "/LICENSE-MIT", 1000);
    w.bytes(".cargo/registry/src/index.crates.io-6f17d22bba15001f/syn-2.0.39/src/lib.rs", 30000);
    w.bytes(".cargo/git/db/tokio-8a1c2e3f4b5d6a7e/objects/pack/pack-1a2b3c.pack", 50000);
    w.text(".cargo/git/db/tokio-8a1c2e3f4b5d6a7e/HEAD", "ref: refs/heads/master\n");
    w.bytes(".cargo/git/checkouts/tokio-8a1c2e3f4b5d6a7e/1a2b3c4/src/lib.rs", 25000);
    w.text(".cargo/git/checkouts/tokio-8a1c2e3f4b5d6a7e/1a2b3c4/Cargo.toml", "[package]\nname = \"tokio\"\n");
}

// Filler throughout: no build runs this toolchain, since `run` limits PATH to the system folders.
// The folder name must match `default_toolchain` in settings.toml.
void rustupHome(const Writer& w)
{
    const std::string toolchain = ".rustup/toolchains/stable-x86_64-unknown-linux-gnu";
    w.bytes(toolchain + "/bin/rustc", 12000, 'E');
    w.bytes(toolchain + "/bin/cargo", 12000, 'E');
    w.bytes(toolchain + "/lib/librustc_driver-1a2b3c4d5e6f.so", 60000, 'E');
    w.bytes(toolchain + "/share/doc/rust/README.md", 2000);
    w.text(".rustup/settings.toml", "default_toolchain = \"stable-x86_64-unknown-linux-gnu\"\nprofile = \"default\"\n");
    w.text(".rustup/update-hashes/stable-x86_64-unknown-linux-gnu", "0f1e2d3c4b5a69788796a5b4c3d2e1f0\n");
}

void webProjects(const Writer& w)
{
    w.text("code/webapp/package.json", "{\"name\":\"webapp\",\"dependencies\":{\"next\":\"14.0.0\"}}");
    w.bytes("code/webapp/package-lock.json", 4000);
    w.bytes("code/webapp/README.md", 1500);
    w.bytes("code/webapp/src/index.js", 3000);
    w.bytes("code/webapp/dist/index.html", 2000);
    w.bytes("code/webapp/dist/assets/app-4f3a2b.js", 40000);
    w.bytes("code/webapp/dist/assets/app-4f3a2b.js.map", 60000);
    w.bytes("code/webapp/dist/assets/app-9c8d7e.css", 8000);

    // Each package as npm unpacks it: its own manifest, README and licence,
    // and the dist/ it ships.
    const std::string modules = "code/webapp/node_modules";
    // A scoped name such as "@babel/core" contains a slash, so it adds a folder level:
    // node_modules/@babel/core/package.json.
    for (const char* package : {"next", "react", "react-dom", "lodash", "@babel/core", "postcss", "styled-jsx",
                                "@next/env", "scheduler", "caniuse-lite", "zod", "axios"}) {
        const std::string at = modules + "/" + package;
        w.text(at + "/package.json", std::string("{\"name\":\"") + package + "\",\"main\":\"dist/index.js\"}");
        w.bytes(at + "/README.md", 4000);
        w.bytes(at + "/LICENSE", 1100);
        w.bytes(at + "/CHANGELOG.md", 2500);
        w.bytes(at + "/dist/index.js", 30000);
        w.bytes(at + "/dist/index.d.ts", 5000);
        w.bytes(at + "/dist/index.js.map", 20000);
    }
    w.bytes(modules + "/next/dist/bin/next", 3000);
    w.bytes(modules + "/next/dist/compiled/logo.png", 9000);
    w.bytes(modules + "/next/build/webpack-config.js", 7000);
    // A second postcss, nested inside next, besides the top-level one from the loop: the same
    // package name at two depths.
    w.text(modules + "/next/node_modules/postcss/package.json", "{\"name\":\"postcss\"}");
    w.bytes(modules + "/next/node_modules/postcss/lib/postcss.js", 12000);
    w.bytes(modules + "/.package-lock.json", 6000);
    // Resolved from `.bin`, this leads to node_modules/next/dist/bin/next, written above.
    w.link("../next/dist/bin/next", modules + "/.bin/next");
    w.bytes(modules + "/.cache/babel-loader/0f1e2d3c4b5a6978.json", 3000);

    w.text("code/site/package.json", "{\"name\":\"site\"}");
    w.bytes("code/site/dist/index.html", 2000);
    w.bytes("code/site/dist/app.js", 12000);
    // Something no build could recreate, sitting among ordinary build output.
    w.bytes("code/site/dist/photo.jpg", 80000);
}

// Written by hand, so Maven is not needed. The jar's name joins the artifactId and version of
// pom.xml, and the .lst files name the class and source written here; keep them in step.
void javaProject(const Writer& w)
{
    w.text("code/javaapp/pom.xml", "<project><artifactId>javaapp</artifactId><version>1.0</version></project>\n");
    w.bytes("code/javaapp/src/main/java/com/example/App.java", 1500);
    w.bytes("code/javaapp/src/test/java/com/example/AppTest.java", 1200);
    const std::string target = "code/javaapp/target";
    w.bytes(target + "/classes/com/example/App.class", 1800);
    w.bytes(target + "/test-classes/com/example/AppTest.class", 1600);
    // Left empty on purpose, which is why it needs `folder` rather than a file write.
    w.folder(target + "/generated-sources/annotations");
    w.text(target + "/maven-archiver/pom.properties", "artifactId=javaapp\ngroupId=com.example\nversion=1.0\n");
    w.text(target + "/maven-status/maven-compiler-plugin/compile/default-compile/createdFiles.lst",
           "com/example/App.class\n");
    w.text(target + "/maven-status/maven-compiler-plugin/compile/default-compile/inputFiles.lst",
           "src/main/java/com/example/App.java\n");
    w.bytes(target + "/surefire-reports/com.example.AppTest.txt", 300);
    w.bytes(target + "/surefire-reports/TEST-com.example.AppTest.xml", 5000);
    w.bytes(target + "/javaapp-1.0.jar", 3000);
}

// The sources come first because compileall needs them: it writes `__pycache__` beside them. It is
// given just `src`, so it leaves `.venv` alone.
std::string pythonProject(const Writer& w)
{
    w.text("code/pyproj/pyproject.toml", "[project]\nname = \"pyproj\"\nversion = \"0.1\"\n");
    w.text("code/pyproj/src/pyproj/__init__.py", "from .core import answer\n");
    w.text("code/pyproj/src/pyproj/core.py", "def answer():\n    return 42\n");
    // `make` checks only that python3 can be executed, so a missing venv module first shows here;
    // the hint goes before the tool's own output.
    if (std::string failed = run(kPython, {QStringLiteral("-m"), QStringLiteral("venv"), QStringLiteral(".venv")},
                                 w.at("code/pyproj"));
        !failed.empty())
        return "/usr/bin/python3 -m venv could not make a virtual environment with pip (python3-venv; "
               "scripts/install-deps installs it): " +
               failed;
    return run(kPython, {QStringLiteral("-m"), QStringLiteral("compileall"), QStringLiteral("-q"), QStringLiteral("src")},
               w.at("code/pyproj"));
}

void caches(const Writer& w)
{
    // The five folder levels repeat the first five characters of the name: a/1/b/2/c for a1b2c….
    // Each entry is a small file plus a larger one ending in `.body`.
    w.bytes(".cache/pip/http-v2/a/1/b/2/c/a1b2c3d4e5f60718293a4b5c6d7e8f9012345678", 200);
    w.bytes(".cache/pip/http-v2/a/1/b/2/c/a1b2c3d4e5f60718293a4b5c6d7e8f9012345678.body", 90000);
    w.bytes(".cache/pip/http-v2/f/0/e/9/d/f0e9d8c7b6a5948372615f4e3d2c1b0a98765432", 200);
    w.bytes(".cache/pip/http-v2/f/0/e/9/d/f0e9d8c7b6a5948372615f4e3d2c1b0a98765432.body", 70000);
    w.bytes(".cache/pip/wheels/3f/9a/1c/5d7e8f9a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d1e2f3a/"
            "pkg-1.0-py3-none-any.whl",
            40000);
    w.text(".cache/pip/wheels/3f/9a/1c/5d7e8f9a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d1e2f3a/origin.json",
           "{\"url\":\"https://files.example/pkg-1.0.tar.gz\"}");
    w.text(".cache/pip/selfcheck/0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d6e7f8a9b0c1d2e3f4a5b6c7d.json", "{}");

    const std::string profile = ".cache/mozilla/firefox/ab12cd34.default-release";
    for (const char* entry : {"0A1B2C3D4E5F60718293A4B5C6D7E8F901234567", "FEDCBA9876543210FEDCBA9876543210FEDCBA98",
                              "1234567890ABCDEF1234567890ABCDEF12345678"})
        w.bytes(profile + "/cache2/entries/" + entry, 50000);
    w.bytes(profile + "/cache2/index", 4000);
    w.folder(profile + "/cache2/doomed");
    w.bytes(profile + "/startupCache/startupCache.8.little", 30000);

    const std::string chrome = ".cache/google-chrome/Default";
    w.bytes(chrome + "/Cache/Cache_Data/index", 4000);
    for (const char* data : {"data_0", "data_1", "data_2", "data_3", "f_000001", "f_000002"})
        w.bytes(chrome + "/Cache/Cache_Data/" + data, 30000);
    w.bytes(chrome + "/Code Cache/js/index", 2000);
    w.bytes(chrome + "/Code Cache/js/0f1e2d3c4b5a6978_0", 20000);
    w.bytes(chrome + "/GPUCache/data_0", 8000);

    // The folder is the first two characters of the names in it, here 00.
    w.bytes(".cache/go-build/00/00a1b2c3d4e5f60718293a4b5c6d7e8f9012345678901234567890abcdef0123-a", 3000);
    w.bytes(".cache/go-build/00/00a1b2c3d4e5f60718293a4b5c6d7e8f9012345678901234567890abcdef0123-d", 40000);
    w.text(".cache/go-build/README", "This directory holds cached build artifacts from the Go build system.\n");
    w.text(".cache/go-build/trim.txt", "1700000000\n");
    w.bytes(".cache/fontconfig/0123456789abcdef0123456789abcdef-le64.cache-7", 9000);

    w.bytes(".npm/_cacache/content-v2/sha512/ab/cd/ef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
            "0123456789abcdef0123456789abcdef0123456789abcdef01",
            60000);
    w.bytes(".npm/_cacache/index-v5/12/34/56789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123", 800);
    w.bytes(".npm/_logs/2024-05-01T10_00_00_000Z-debug-0.log", 2000);

    // Belongs to the same browser as the cache above, but sits outside `.cache` and holds the
    // person's own data.
    w.bytes(".config/google-chrome/Default/Bookmarks", 3000);
    w.bytes(".config/google-chrome/Default/Login Data", 40000);
}

void personalFiles(const Writer& w)
{
    w.bytes(".local/share/Trash/files/old-tool_0.9_amd64.deb", 70000);
    // Paired with the trashed file by name plus ".trashinfo". Path is absolute: with home "/tmp/h"
    // it reads /tmp/h/Downloads/old-tool_0.9_amd64.deb, a place where no file is written, so the
    // original spot is free.
    w.text(".local/share/Trash/info/old-tool_0.9_amd64.deb.trashinfo",
           "[Trash Info]\nPath=" + w.at("Downloads/old-tool_0.9_amd64.deb") + "\nDeletionDate=2024-01-01T10:00:00\n");
    w.bytes("Downloads/tool_1.0_amd64.deb", 60000);
    w.bytes("Downloads/debian-12-netinst.iso", 90000);
    w.bytes("Downloads/Editor-x86_64.AppImage", 50000);
    w.bytes("Videos/holiday.mp4", 120000);
    w.bytes("Documents/plan.odt", 9000);
}

}  // namespace

std::string DeveloperHome::make(const std::string& home)
{
    // Checked before anything is written, so a missing tool leaves the home untouched.
    for (const char* tool : {kCargo, kRustc})
        if (::access(tool, X_OK) != 0)
            return std::string("Debian's cargo (") + tool + ") is not installed; scripts/install-deps installs it";
    if (::access(kPython, X_OK) != 0) return "/usr/bin/python3 is not installed; scripts/install-deps installs it";

    const Writer w(home);
    cargoHome(w);
    rustupHome(w);
    for (const char* project : {"code/rustapp", "code/rustnotes"})
        if (std::string failed = crate(w, project); !failed.empty()) return failed;
    // Added after the build, so cargo has created `target` itself before the person's file joins
    // its output.
    w.text("code/rustnotes/target/NOTES.md", "# What I tried\n\nRelease build is 20% faster with lto.\n");
    webProjects(w);
    javaProject(w);
    if (std::string failed = pythonProject(w); !failed.empty()) return failed;
    caches(w);
    personalFiles(w);
    return {};
}

}  // namespace brackwyn::testing
