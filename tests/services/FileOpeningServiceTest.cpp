// Handing items to other applications on a fixture desktop: which
// applications are offered, what argv the chosen one receives, the
// desktop's openers when none is chosen, the file manager over a private
// bus, and the climb to the nearest folder for items that are gone.

#include "platform/FileUri.h"
#include "platform/PathText.h"
#include "services/FileOpeningService.h"
#include "support/FakePrograms.h"
#include "support/OpeningDesktop.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMimeType>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

namespace brackwyn {
namespace {

using testing::OpeningDesktop;
using testing::FakePrograms;
using Argv = std::vector<std::string>;

DiskNode fileNode(const std::string& path, bool isDirectory = false)
{
    return DiskNode::item(path, platform::PathText::lastPathComponent(path)).setIsDirectory(isDirectory);
}

FileOpeningOutcome await(QFuture<FileOpeningOutcome> future)
{
    future.waitForFinished();
    return future.result();
}

std::vector<std::pair<std::string, bool>> namesOf(const std::vector<OpeningApp>& apps)
{
    std::vector<std::pair<std::string, bool>> names;
    for (const OpeningApp& app : apps) names.emplace_back(app.name, app.isDefault);
    return names;
}

TEST(FileOpeningServiceTest, ApplicationsForAnItem)
{
    OpeningDesktop d;
    d.entry("zed.desktop", "Zed", "zed %f", "MimeType=text/plain;\n");
    d.entry("alpha.desktop", "alpha", "alpha %f", "MimeType=text/plain;\n");
    d.entry("beta.desktop", "Beta", "beta %f", "MimeType=text/plain;\n");
    d.entry("beta-copy.desktop", "Beta", "beta2 %f", "MimeType=text/plain;\n");  // same name: listed once
    d.entry("unwanted.desktop", "Unwanted", "unwanted %f", "MimeType=text/plain;\n");
    d.entry("csrc.desktop", "C Tool", "ctool %f", "MimeType=text/x-csrc;\n");
    d.mimeapps("[Default Applications]\ntext/plain=zed.desktop\n"
               "[Removed Associations]\ntext/plain=unwanted.desktop\n");
    const FileOpeningService service = d.service();

    const std::string notes = d.dir.write("docs/notes.txt", "plain words\n");
    // The default first although its name sorts last, the rest by name
    // without regard to case, the removed association gone, "Beta" once.
    const std::vector<std::pair<std::string, bool>> forText = {
        {"Zed", true}, {"alpha", false}, {"Beta", false}};
    EXPECT_EQ(namesOf(service.applications(fileNode(notes))), forText);
    const std::vector<OpeningApp> apps = service.applications(fileNode(notes));
    EXPECT_EQ(apps[2].url, d.system + "/applications/beta-copy.desktop");

    // A missing C file is judged by its name: its own type, then its parent
    // text/plain, whose default stays the default.
    const std::vector<std::pair<std::string, bool>> forC = {
        {"Zed", true}, {"alpha", false}, {"Beta", false}, {"C Tool", false}};
    EXPECT_EQ(namesOf(service.applications(fileNode(d.dir.file("gone/main.c")))), forC);

    // An application is not opened with another one.
    EXPECT_TRUE(service.applications(fileNode(d.dir.file("home/ann/Applications/Tool.AppImage"))).empty());
    d.executable("home/ann/Applications/Tool.AppImage");
    EXPECT_TRUE(service.applications(fileNode(d.dir.file("home/ann/Applications/Tool.AppImage"))).empty());
    EXPECT_TRUE(service.applications(fileNode(d.dir.mkdir("work/Editor.app"), true)).empty());
    EXPECT_TRUE(service.applications(fileNode(d.opt + "/zoom")).empty());

    // Nothing is offered for a type nobody opens.
    EXPECT_TRUE(service.applications(fileNode(d.dir.write("x.unknownext", std::string("\0\1\2", 3)))).empty());
}

TEST(FileOpeningServiceTest, ContentTypesAndDescriptions)
{
    OpeningDesktop d;
    const FileOpeningService service = d.service();
    const auto typeOf = [](const DiskNode& node) { return FileOpeningService::contentType(node).name().toStdString(); };

    // Contents decide for a regular file whose name says nothing.
    EXPECT_EQ(typeOf(fileNode(d.dir.write("picture", "\x89PNG\r\n\x1a\n" + std::string(32, '\0')))), "image/png");
    EXPECT_EQ(typeOf(fileNode(d.dir.mkdir("folder.txt"), true)), "inode/directory");
    // A FIFO is judged by its name and never opened (opening it would wait
    // for a writer forever).
    const std::string fifo = d.dir.file("pipe.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(typeOf(fileNode(fifo)), "text/plain");
    // Missing items: by name, else by kind.
    EXPECT_EQ(typeOf(fileNode(d.dir.file("gone/report.pdf"))), "application/pdf");
    EXPECT_EQ(typeOf(fileNode(d.dir.file("gone/zzqq-noext"))), "application/octet-stream");
    EXPECT_EQ(typeOf(fileNode(d.dir.file("gone/folder"), true)), "inode/directory");
    EXPECT_EQ(typeOf(DiskNode("::hidden", "Hidden space", "::hidden")), "application/octet-stream");

    const std::optional<std::string> description = service.typeDescription(fileNode(d.dir.file("gone/report.pdf")));
    ASSERT_TRUE(description.has_value());
    EXPECT_FALSE(description->empty());
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(description->front()))) << *description;
    EXPECT_EQ(service.icon(fileNode(d.dir.file("gone/report.pdf"))), "application-pdf");
    EXPECT_EQ(service.icon(fileNode(d.dir.mkdir("a-folder"), true)), "inode-directory");
}

TEST(FileOpeningServiceTest, TheChosenApplicationGetsEachPathAsOneArgument)
{
    OpeningDesktop d;
    FakePrograms programs;
    const std::string byPath = programs.add("bypath");
    const std::string byUri = programs.add("byuri");
    d.entry("bypath.desktop", "By Path", "bypath --open %f", "MimeType=text/plain;\n");
    d.entry("byuri.desktop", "By URI", "\"" + byUri + "\" %U", "MimeType=text/plain;\n");
    const FileOpeningService service = d.service();

    const std::string name = std::string("-rf \"it's\" caf\xE9 $(x).txt");
    const std::string path = d.dir.write(name, "text\n");
    const DiskNode node = fileNode(path);

    const OpeningApp pathApp{d.system + "/applications/bypath.desktop", "By Path", false};
    EXPECT_EQ(await(service.open(node, pathApp)), FileOpeningOutcome::opened());
    EXPECT_EQ(programs.waitForRun("bypath"), (Argv{byPath, "--open", path}));

    const OpeningApp uriApp{d.system + "/applications/byuri.desktop", "By URI", false};
    EXPECT_EQ(await(service.open(node, uriApp)), FileOpeningOutcome::opened());
    EXPECT_EQ(programs.waitForRun("byuri"), (Argv{byUri, platform::FileUri::fromPath(path)}));
}

TEST(FileOpeningServiceTest, RefusalsComeBackAsFailures)
{
    OpeningDesktop d;
    FakePrograms programs;
    programs.add("tool");
    d.entry("malformed.desktop", "Malformed", "tool \"%f\"", "MimeType=text/plain;\n");
    d.entry("missing.desktop", "Missing", "not-installed %f", "MimeType=text/plain;\n");
    d.entry("terminal.desktop", "In a Terminal", "tool %f", "Terminal=true\n");
    const FileOpeningService service = d.service();
    const DiskNode node = fileNode(d.dir.write("notes.txt", "x"));

    const FileOpeningOutcome malformed =
        await(service.open(node, OpeningApp{d.system + "/applications/malformed.desktop", "Malformed", false}));
    EXPECT_EQ(malformed,
              FileOpeningOutcome::failed("The application's launch command is not valid. Choose another application."));
    const FileOpeningOutcome missing =
        await(service.open(node, OpeningApp{d.system + "/applications/missing.desktop", "Missing", false}));
    EXPECT_EQ(missing, FileOpeningOutcome::failed("The application could not be found. Choose another application."));
    const FileOpeningOutcome terminal =
        await(service.open(node, OpeningApp{d.system + "/applications/terminal.desktop", "T", false}));
    EXPECT_EQ(terminal, FileOpeningOutcome::failed("No terminal is installed to run this application in. Install "
                                                   "one, or choose another application."));
    const FileOpeningOutcome uninstalled =
        await(service.open(node, OpeningApp{d.system + "/applications/gone.desktop", "Gone", false}));
    EXPECT_EQ(uninstalled,
              FileOpeningOutcome::failed("The application is no longer installed. Choose another application."));
    EXPECT_FALSE(programs.ran("tool"));
}

TEST(FileOpeningServiceTest, WithoutAChoiceTheDefaultThenTheDesktopOpener)
{
    OpeningDesktop d;
    FakePrograms programs;
    const std::string editor = programs.add("editor");
    d.entry("editor.desktop", "Editor", "editor %u", "MimeType=text/plain;\n");
    const FileOpeningService service = d.service();

    const std::string notes = d.dir.write("my notes.txt", "x");
    EXPECT_EQ(await(service.open(fileNode(notes), std::nullopt)), FileOpeningOutcome::opened());
    EXPECT_EQ(programs.waitForRun("editor"), (Argv{editor, platform::FileUri::fromPath(notes)}));

    // No application for the type: xdg-open, else gio open, else a failure.
    const std::string data = d.dir.write("data.unknownext", std::string("\0\1", 2));
    EXPECT_EQ(await(service.open(fileNode(data), std::nullopt)),
              FileOpeningOutcome::failed("No application is set up to open this item. Choose one with Open With."));
    const std::string gio = programs.add("gio");
    EXPECT_EQ(await(service.open(fileNode(data), std::nullopt)), FileOpeningOutcome::opened());
    EXPECT_EQ(programs.waitForRun("gio"), (Argv{gio, "open", platform::FileUri::fromPath(data)}));
    const std::string xdgOpen = programs.add("xdg-open");
    EXPECT_EQ(await(service.open(fileNode(data), std::nullopt)), FileOpeningOutcome::opened());
    EXPECT_EQ(programs.waitForRun("xdg-open"), (Argv{xdgOpen, platform::FileUri::fromPath(data)}));
}

TEST(FileOpeningServiceTest, MissingItemsOpenTheirNearestFolder)
{
    OpeningDesktop d;
    FakePrograms programs;
    const std::string files = programs.add("files");
    d.entry("files.desktop", "Files", "files %U", "MimeType=inode/directory;\n");
    const FileOpeningService service = d.service();

    const std::string kept = d.dir.mkdir("kept");
    const DiskNode deleted = fileNode(kept + "/gone/deeper/file.txt");
    EXPECT_EQ(await(service.open(deleted, std::nullopt)), FileOpeningOutcome::revealedNearestFolder(kept));
    EXPECT_EQ(programs.waitForRun("files"), (Argv{files, platform::FileUri::fromPath(kept)}));

    // Nothing exists on the way: the climb ends at "/".
    const DiskNode nowhere = fileNode("/nonexistent-brackwyn-test/a/b");
    EXPECT_EQ(service.reveal(nowhere), FileOpeningOutcome::revealedNearestFolder("/"));

    // A synthetic node, an empty path and a relative path name no place:
    // nothing is opened (the climb would otherwise never end).
    for (const DiskNode& placeless : {DiskNode("::hidden", "Hidden space", "::hidden"), DiskNode("", "", ""),
                                      fileNode("relative/path.txt")}) {
        EXPECT_EQ(service.reveal(placeless), FileOpeningOutcome::failed("This item has no place on disk to show."));
        EXPECT_EQ(await(service.open(placeless, std::nullopt)).kind, FileOpeningOutcome::Kind::failed);
    }
}

// No file manager on this computer: the desktop's opener exits at once
// with an error (gio: "Failed to find default application"), and that is
// a failure with a sentence to show, not a success. The Trash's own road
// ends the same way; with an opener that opens, it is shown.
TEST(FileOpeningServiceTest, AnOpenerThatOpensNothingIsAFailure)
{
    OpeningDesktop d;
    FakePrograms programs;
    const std::string gio = programs.add("gio", 2);
    const FileOpeningService service = d.service();
    const std::string noFileManager =
        "No file manager is set up on this computer to show folders. Install one, then try again.";

    const std::string item = d.dir.write("docs/report.txt", "x");
    EXPECT_EQ(service.reveal(fileNode(item)), FileOpeningOutcome::failed(noFileManager));
    EXPECT_EQ(programs.waitForRun("gio"), (Argv{gio, "open", platform::FileUri::fromPath(d.dir.file("docs"))}));
    // Gone since the scan: its nearest folder could not be shown either.
    EXPECT_EQ(service.reveal(fileNode(d.dir.file("docs/gone/old.txt"))), FileOpeningOutcome::failed(noFileManager));
    // Opening a file nothing opens, and a folder.
    EXPECT_EQ(await(service.open(fileNode(item), std::nullopt)),
              FileOpeningOutcome::failed("No application is set up to open this item. Choose one with Open With."));
    EXPECT_EQ(await(service.open(fileNode(d.dir.file("docs"), true), std::nullopt)),
              FileOpeningOutcome::failed(noFileManager));

    const std::string trashFiles = d.dir.mkdir("home/ann/.local/share/Trash/files");
    EXPECT_EQ(FileOpeningService::revealTrash(trashFiles, d.environment()), FileOpeningOutcome::failed(noFileManager));
    EXPECT_EQ(FileOpeningService::revealTrash(std::nullopt, d.environment()),
              FileOpeningOutcome::failed("There is no home folder, so there is no Trash to show."));

    programs.add("gio");
    EXPECT_EQ(service.reveal(fileNode(item)), FileOpeningOutcome::opened());
    EXPECT_EQ(FileOpeningService::revealTrash(trashFiles, d.environment()), FileOpeningOutcome::opened());
    EXPECT_EQ(programs.waitForRun("gio"), (Argv{gio, "open", "trash:///"}));
}

TEST(FileOpeningServiceTest, RevealAsksTheFileManagerForTheExactUri)
{
    testing::PrivateBus bus;
    if (!bus.problem.empty()) GTEST_SKIP() << "no private message bus: " << bus.problem;
    auto managerSide = bus.connect(QStringLiteral("file-manager"));
    const auto client = bus.connect(QStringLiteral("reveal-client"));
    if (!managerSide || !client) GTEST_SKIP() << "could not connect to the private bus";
    testing::FakeService fileManager;
    ASSERT_TRUE(managerSide->registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager));
    ASSERT_TRUE(managerSide->registerService(QStringLiteral("org.freedesktop.FileManager1")));

    OpeningDesktop d;
    FakePrograms programs;
    programs.add("xdg-open");
    const std::string item = d.dir.write(std::string("dir with space/-x #1 caf\xE9.txt"), "x");
    const auto reveal = [&] { return FileOpeningService::revealNearestFolder(fileNode(item), d.environment(*client)); };

    EXPECT_EQ(testing::answeredOffThisThread<FileOpeningOutcome>(reveal), FileOpeningOutcome::opened());
    ASSERT_EQ(fileManager.members(), QStringList{QStringLiteral("org.freedesktop.FileManager1.ShowItems")});
    const QDBusMessage& call = fileManager.calls.front();
    EXPECT_EQ(call.signature(), QStringLiteral("ass"));
    EXPECT_EQ(call.arguments().value(0).toStringList(),
              QStringList{QString::fromStdString(platform::FileUri::fromPath(item))});
    EXPECT_FALSE(programs.ran("xdg-open"));

    // Without a file manager on the bus, the item's folder is opened instead.
    ASSERT_TRUE(managerSide->unregisterService(QStringLiteral("org.freedesktop.FileManager1")));
    EXPECT_EQ(testing::answeredOffThisThread<FileOpeningOutcome>(reveal), FileOpeningOutcome::opened());
    EXPECT_EQ(programs.waitForRun("xdg-open"),
              (Argv{programs.folder() + "/xdg-open", platform::FileUri::fromPath(d.dir.file("dir with space"))}));
}

// What Show in Files shows items with, as a settings row asks it: the file
// manager on the bus, else the application its folder is opened with, else
// nothing, where Show in Files says that no file manager is set up.
TEST(FileOpeningServiceTest, WhatShowsItemsHereIsWhatShowInFilesUses)
{
    // Started before the fake programs narrow PATH to their folder, where no
    // dbus-daemon is.
    testing::PrivateBus bus;
    OpeningDesktop d;
    FakePrograms programs;
    programs.add("gio", 2);
    const std::string item = d.dir.write("docs/report.txt", "x");
    EXPECT_EQ(FileOpeningService::folderViewer(d.environment()), std::nullopt);
    EXPECT_EQ(d.service().reveal(fileNode(item)).kind, FileOpeningOutcome::Kind::failed);

    const std::string files = programs.add("files");
    d.entry("files.desktop", "Files", "files %U", "MimeType=inode/directory;\n");
    EXPECT_EQ(FileOpeningService::folderViewer(d.environment()), (FileOpeningService::FolderViewer{false, "Files"}));
    EXPECT_EQ(d.service().reveal(fileNode(item)), FileOpeningOutcome::opened());
    EXPECT_EQ(programs.waitForRun("files"), (Argv{files, platform::FileUri::fromPath(d.dir.file("docs"))}));

    if (!bus.problem.empty()) GTEST_SKIP() << "no private message bus: " << bus.problem;
    auto managerSide = bus.connect(QStringLiteral("file-manager"));
    const auto client = bus.connect(QStringLiteral("viewer-client"));
    if (!managerSide || !client) GTEST_SKIP() << "could not connect to the private bus";
    EXPECT_EQ(FileOpeningService::folderViewer(d.environment(*client)),
              (FileOpeningService::FolderViewer{false, "Files"}));
    testing::FakeService fileManager;
    ASSERT_TRUE(managerSide->registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager));
    ASSERT_TRUE(managerSide->registerService(QStringLiteral("org.freedesktop.FileManager1")));
    const auto viewer = [&] { return FileOpeningService::folderViewer(d.environment(*client)); };
    EXPECT_EQ(testing::answeredOffThisThread<std::optional<FileOpeningService::FolderViewer>>(viewer),
              (FileOpeningService::FolderViewer{true, ""}));
}

TEST(FileOpeningServiceTest, OpeningAppsCompareAndHashByAllFields)
{
    const OpeningApp a{"/usr/share/applications/a.desktop", "A", true};
    OpeningApp b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<OpeningApp>{}(a), std::hash<OpeningApp>{}(b));
    b.isDefault = false;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace brackwyn
