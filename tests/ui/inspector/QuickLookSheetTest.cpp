// The Quick Look sheet on the offscreen platform: its keys and close, open
// and reveal results, thumbnails from a fixture cache and from the file,
// the acknowledgements on a manual scheduler, the Collector toggle, the
// largest children and the preview.

#include "platform/FileUri.h"
#include "platform/ThumbnailCache.h"
#include "support/AppFixture.h"
#include "support/FakePrograms.h"
#include "support/TempDir.h"
#include "ui/inspector/QuickLookPreviewSheet.h"
#include "ui/kit/WindowTitles.h"
#include "support/Await.h"

#include <QApplication>
#include <QBuffer>
#include <QMenu>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

using namespace brackwyn;
using namespace brackwyn::testing;
using namespace std::chrono_literals;

namespace {

using brackwyn::testing::waitUntil;

QFuture<FileOpeningOutcome> ready(FileOpeningOutcome outcome)
{
    QPromise<FileOpeningOutcome> promise;
    promise.start();
    promise.addResult(std::move(outcome));
    promise.finish();
    return promise.future();
}

// A thumbnail is read on the global thread pool: once the pool is idle and
// what the reads posted back has been delivered, a thumbnail that is not
// shown never will be. False when a read is still running after 30 s.
bool thumbnailReadsDone()
{
    if (!QThreadPool::globalInstance()->waitForDone(30'000)) return false;
    QCoreApplication::sendPostedEvents();
    return true;
}

class QuickLookSheetTest : public ::testing::Test {
protected:
    DiskNode file(const std::string& relative, std::int64_t size = 1000)
    {
        const std::string path = dir.file(relative);
        DiskNode node = DiskNode::item(path, relative.substr(relative.rfind('/') + 1));
        node.setSize(size);
        return node;
    }

    FileOpeningService opening()
    {
        FileOpeningService service;
        service.applications = [this](const DiskNode&) { return apps; };
        service.open = [this](const DiskNode&, const std::optional<OpeningApp>& app) {
            opened.push_back(app ? app->name : "(default)");
            if (pending) return pending->future();
            return ready(openResult);
        };
        service.reveal = [this](const DiskNode&) {
            ++reveals;
            return revealResult;
        };
        service.icon = [](const DiskNode&) { return std::string("text-x-generic"); };
        service.typeDescription = [](const DiskNode&) { return std::optional<std::string>("Plain text document"); };
        return service;
    }

    QuickLookActions actions()
    {
        QuickLookActions a;
        a.stage = [this] { staging = FinderStagingState::staged(); };
        a.unstage = [this] { staging = FinderStagingState::notStaged(); };
        a.stagingState = [this] { return staging; };
        a.showInfo = [this] { ++infos; };
        a.askAdvisor = [this] { ++asks; };
        a.copyPath = [this] { ++copies; };
        a.close = [this] { ++closes; };
        return a;
    }

    std::unique_ptr<QuickLookPreviewSheet> show(const DiskNode& node, std::optional<std::int64_t> capacity = {},
                                                std::optional<FileOpeningService> service = {})
    {
        QuickLookPreviewSheet::Services services;
        services.opening = service ? std::move(*service) : opening();
        services.reader = [](const DiskNode&) { return std::make_shared<platform::Channel<ItemDetails>>(); };
        services.scheduler = &scheduler;
        services.clock = &scheduler.clock();
        services.thumbnailCacheHome = cache;
        auto sheet = std::make_unique<QuickLookPreviewSheet>(node, capacity, actions(), std::move(services));
        sheet->show();
        sheet->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
        return sheet;
    }

    TempDir dir;
    std::string cache = dir.mkdir("cache");
    platform::ManualScheduler scheduler;
    std::vector<OpeningApp> apps;
    FileOpeningOutcome openResult = FileOpeningOutcome::opened();
    FileOpeningOutcome revealResult = FileOpeningOutcome::opened();
    std::vector<std::string> opened;
    // When set, opens wait for the test to finish them.
    std::optional<QPromise<FileOpeningOutcome>> pending;
    FinderStagingState staging = FinderStagingState::notStaged();
    // Reveals run on a worker.
    std::atomic<int> reveals = 0;
    int infos = 0, asks = 0, copies = 0, closes = 0;
};

TEST_F(QuickLookSheetTest, KeysAndClose)
{
    dir.write("a.txt", "text");
    auto sheet = show(file("a.txt"));
    EXPECT_EQ(sheet->width(), 620);
    EXPECT_LE(sheet->body()->maximumHeight(), 460);
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    QTest::keyClick(sheet.get(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(infos, 1);
    // No application known: the primary button reveals, and a successful
    // reveal closes the sheet.
    QTest::keyClick(sheet.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return closes == 2; }));
    EXPECT_EQ(reveals, 1);
    QTest::keyClick(sheet.get(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return closes == 3; }));
    EXPECT_EQ(reveals, 2);
    // Space reaches Preview even with a button focused.
    sheet->copyButton()->setFocus();
    QTest::keyClick(sheet.get(), Qt::Key_Space);
    ASSERT_NE(sheet->systemPreview(), nullptr);
    EXPECT_EQ(copies, 0);
    ASSERT_TRUE(waitUntil([&] { return sheet->systemPreview()->findChild<QPlainTextEdit*>() != nullptr; }));
    EXPECT_EQ(sheet->systemPreview()->findChild<QPlainTextEdit*>()->toPlainText(), QStringLiteral("text"));
    QTest::keyClick(sheet->systemPreview(), Qt::Key_Space);
    EXPECT_FALSE(sheet->previewPath().has_value());
}

TEST_F(QuickLookSheetTest, APreviewWindowIsNamedAfterItsItemAndWideEnoughForThatName)
{
    // A video is neither a picture nor text: its preview shows the icon,
    // the name and the kind, in a window named after the item.
    const std::string name = "coast-and-cliffs-at-dawn-with-the-long-lens.mp4";
    std::string bytes(4096, '\0');
    bytes.replace(4, 8, "ftypisom");
    dir.write(name, bytes);
    FileOpeningService service = opening();
    service.icon = [](const DiskNode&) { return std::string("video-mp4"); };
    auto sheet = show(file(name), std::nullopt, service);
    QTest::keyClick(sheet.get(), Qt::Key_Space);
    QDialog* preview = sheet->systemPreview();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview));
    EXPECT_EQ(preview->windowTitle(), QString::fromStdString(name));
    EXPECT_GE(preview->width(), WindowTitles::titleBarWidth(preview->windowTitle()));
    ASSERT_NE(preview->findChild<QLabel*>("preview.icon"), nullptr);
    // The type's generic picture, not a program's.
    EXPECT_FALSE(preview->findChild<QLabel*>("preview.icon")->pixmap().isNull());
    QTest::keyClick(preview, Qt::Key_Escape);

    // A short name still opens a window with room around its icon.
    dir.write("a.mp4", bytes);
    auto small = show(file("a.mp4"), std::nullopt, service);
    QTest::keyClick(small.get(), Qt::Key_Space);
    QDialog* shortPreview = small->systemPreview();
    ASSERT_NE(shortPreview, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shortPreview));
    EXPECT_EQ(shortPreview->windowTitle(), QStringLiteral("a.mp4"));
    EXPECT_GE(shortPreview->width(), 360);
    EXPECT_GE(shortPreview->height(), 260);
}

// A name of 200 characters in the preview window loses its middle, as
// everywhere else: both ends stay inside the window, the whole name in the
// tooltip, and the window stays within the screen.
TEST_F(QuickLookSheetTest, APreviewWindowKeepsBothEndsOfALongName)
{
    const std::string name = std::string(98, 'a') + std::string(98, 'z') + ".mp4";
    std::string bytes(4096, '\0');
    bytes.replace(4, 8, "ftypisom");
    dir.write(name, bytes);
    auto sheet = show(file(name));
    QTest::keyClick(sheet.get(), Qt::Key_Space);
    QDialog* preview = sheet->systemPreview();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview));
    const QLabel* shown = nullptr;
    for (const QLabel* label : preview->findChildren<QLabel*>())
        if (label->text().startsWith("aaa")) shown = label;
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->text().endsWith("zz.mp4")) << shown->text().toStdString();
    EXPECT_TRUE(shown->text().contains(QChar(0x2026)));
    EXPECT_TRUE(shown->toolTip().contains(QString::fromStdString(name)));
    EXPECT_GE(shown->width(), QFontMetrics(shown->font()).horizontalAdvance(shown->text()));
    EXPECT_LE(QRect(shown->mapTo(preview, QPoint(0, 0)), shown->size()).right(), preview->width());
    EXPECT_LE(preview->width(), preview->screen()->availableGeometry().width());
}

// An open or a reveal that did not simply succeed is told where the press
// was: beside the buttons, in view, however far the details were scrolled.
TEST_F(QuickLookSheetTest, AnOutcomeIsToldBesideTheButtons)
{
    DiskNode folder = file("f", 90'000);
    folder.setIsDirectory(true);
    DiskNode::Children children;
    for (int i = 0; i < 7; ++i) children.push_back(file("f/c" + std::to_string(i), 1000 * (i + 1)));
    folder.setChildren(children);
    auto sheet = show(folder, 1'000'000);
    QScrollBar* scroll = sheet->body()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0) << "the details fit without scrolling";
    scroll->setValue(scroll->maximum());
    openResult = FileOpeningOutcome::failed("no file manager answered");
    sheet->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->outcome().has_value(); }));
    QCoreApplication::processEvents();
    QLabel* banner = sheet->bannerLabel();
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->text(), QStringLiteral("Couldn't open it: no file manager answered"));
    EXPECT_EQ(banner->visibleRegion().boundingRect(), banner->rect());
    // Nearer the buttons than the top of the details.
    const int bannerBottom = banner->mapTo(sheet.get(), QPoint(0, banner->height())).y();
    const int buttonsTop = sheet->primaryButton()->mapTo(sheet.get(), QPoint(0, 0)).y();
    EXPECT_LE(bannerBottom, buttonsTop);
    EXPECT_LT(buttonsTop - bannerBottom, 60);
}

// A file no application opens offers "Show in Files" once: the primary
// button reveals it, and there is no second button that does the same.
TEST_F(QuickLookSheetTest, OneShowInFilesWhenNoApplicationOpensTheFile)
{
    dir.write("disk.img", "raw");
    apps.clear();
    auto sheet = show(file("disk.img"));
    int shown = 0;
    for (const QPushButton* button : sheet->findChildren<QPushButton*>())
        if (button->isVisibleTo(sheet.get()) && button->text() == QStringLiteral("Show in Files")) ++shown;
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(sheet->primaryButton()->text(), QStringLiteral("Show in Files"));
    sheet->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return reveals == 1; }));
    // With an application, Open and Show in Files are two buttons again.
    apps = {OpeningApp{"/apps/viewer.desktop", "Viewer", true}};
    auto other = show(file("disk.img"));
    EXPECT_TRUE(other->revealButton()->isVisibleTo(other.get()));
    EXPECT_EQ(other->revealButton()->text(), QStringLiteral("Show in Files"));
}

// The preview window opens at once with the item's icon, name and kind
// and a spinner; the file is read and decoded on a worker, and the picture
// replaces them when it comes. A preview closed because the sheet moved to
// another item takes nothing of what was read for it.
TEST_F(QuickLookSheetTest, ThePreviewOpensAtOnceAndItsPictureFollows)
{
    QImage picture(4000, 3000, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString(dir.file("large.png")), "PNG"));
    dir.write("notes.txt", "first line\nsecond line");
    auto sheet = show(file("large.png"));

    sheet->showSystemPreview();
    QDialog* preview = sheet->systemPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(sheet->previewPath(), dir.file("large.png"));
    EXPECT_NE(preview->findChild<QWidget*>("preview.loading"), nullptr);
    EXPECT_NE(preview->findChild<QLabel*>("preview.icon"), nullptr);
    EXPECT_EQ(preview->findChild<QLabel*>("preview.image"), nullptr);
    ASSERT_TRUE(waitUntil([&] { return preview->findChild<QLabel*>("preview.image") != nullptr; }));
    EXPECT_EQ(preview->findChild<QLabel*>("preview.image")->pixmap().size(), QSize(1200, 900));
    EXPECT_EQ(preview->findChild<QWidget*>("preview.loading"), nullptr);
    EXPECT_EQ(preview->findChild<QLabel*>("preview.icon"), nullptr);
    // Space still closes it, the picture's label focused or not.
    QTest::keyClick(preview->findChild<QLabel*>("preview.image"), Qt::Key_Space);
    EXPECT_EQ(sheet->systemPreview(), nullptr);
    EXPECT_FALSE(sheet->previewPath().has_value());

    // Opened again, then the sheet moves to a text file before the picture
    // is read: that preview closes; the text file's own preview shows its
    // text, and the picture read for the first lands nowhere.
    sheet->showSystemPreview();
    QPointer<QDialog> first = sheet->systemPreview();
    ASSERT_TRUE(first);
    sheet->setNode(file("notes.txt"));
    EXPECT_EQ(sheet->systemPreview(), nullptr);
    EXPECT_TRUE(!first || !first->isVisible());
    sheet->showSystemPreview();
    QDialog* second = sheet->systemPreview();
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(waitUntil([&] { return second->findChild<QPlainTextEdit*>("preview.text") != nullptr; }));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->systemPreview(), second);
    EXPECT_EQ(second->findChild<QLabel*>("preview.image"), nullptr);
    EXPECT_EQ(second->findChild<QPlainTextEdit*>("preview.text")->toPlainText(), "first line\nsecond line");
    EXPECT_TRUE(!first || first->findChild<QLabel*>("preview.image") == nullptr);
}

// The preview window opens at the size that shows a picture whole: a wide
// and a tall picture at their own size, one larger than the screen scaled
// down within it with its proportions. What is drawn is the whole
// picture: its coloured area, found on the window's pixels, has the
// picture's proportions and the size expected.
TEST_F(QuickLookSheetTest, ThePreviewShowsAPictureWholeAtItsSize)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize huge(screen.width() * 2, screen.height());
    struct Case {
        const char* name;
        QSize picture;
    };
    for (const Case& c : {Case{"wide.png", QSize(800, 600)}, Case{"tall.png", QSize(480, 640)},
                          Case{"larger-than-the-screen.png", huge.boundedTo(QSize(1200, 900))}}) {
        SCOPED_TRACE(c.name);
        QImage picture(c.picture, QImage::Format_RGB32);
        picture.fill(QColor(255, 0, 255));
        ASSERT_TRUE(picture.save(QString::fromStdString(dir.file(c.name)), "PNG"));
        auto sheet = show(file(c.name));
        sheet->showSystemPreview();
        QDialog* preview = sheet->systemPreview();
        ASSERT_NE(preview, nullptr);
        ASSERT_TRUE(waitUntil([&] { return preview->findChild<QLabel*>("preview.image") != nullptr; }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(screen.contains(preview->frameGeometry())) << "the window reaches outside the screen";
        // The magenta pixels' bounding box.
        const QImage shown = preview->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QRect drawn;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (shown.pixel(x, y) == qRgb(255, 0, 255)) drawn |= QRect(x, y, 1, 1);
        const QSize room = preview->findChild<QLabel*>("preview.image")->size();
        const QSize expected =
            c.picture.width() <= room.width() && c.picture.height() <= room.height()
                ? c.picture
                : c.picture.scaled(room, Qt::KeepAspectRatio);
        // Scaled, a pixel either way rounds.
        EXPECT_LE(std::abs(drawn.width() - expected.width()), 1) << "drawn " << drawn.width() << "x" << drawn.height()
                                                                << " in a window of " << room.width() << "x" << room.height();
        EXPECT_LE(std::abs(drawn.height() - expected.height()), 1) << "drawn " << drawn.width() << "x" << drawn.height();
        if (c.picture.width() <= screen.width() - 40 && c.picture.height() <= screen.height() - 80) {
            EXPECT_EQ(drawn.size(), c.picture) << "a picture that fits the screen is cut or scaled";
        }
    }
}

TEST_F(QuickLookSheetTest, OpenAndRevealResults)
{
    dir.write("a.txt", "text");
    apps = {OpeningApp{"/apps/viewer.desktop", "Viewer", false}, OpeningApp{"/apps/editor.desktop", "Editor", true}};
    auto sheet = show(file("a.txt"));
    EXPECT_EQ(sheet->primaryButton()->text(), QStringLiteral("Open in Editor"));
    EXPECT_FALSE(sheet->openWithButton()->isHidden());
    const QList<QAction*> items = sheet->openWithButton()->menu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1]->text(), QStringLiteral("Editor (default)"));

    // A failure shows the banner and keeps the sheet.
    openResult = FileOpeningOutcome::failed("no handler");
    items[0]->trigger();
    ASSERT_TRUE(waitUntil([&] { return sheet->outcome().has_value(); }));
    EXPECT_EQ(opened, std::vector<std::string>{"Viewer"});
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(sheet->bannerLabel()->isHidden());
    EXPECT_EQ(sheet->bannerLabel()->text(), QStringLiteral("Couldn't open it: no handler"));

    // A deleted item's nearest folder.
    revealResult = FileOpeningOutcome::revealedNearestFolder("/srv/data");
    sheet->revealButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->bannerLabel()->text().contains(QStringLiteral("/srv/data")); }));

    // Success closes.
    openResult = FileOpeningOutcome::opened();
    sheet->primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
    EXPECT_EQ(opened.back(), "(default)");
}

TEST_F(QuickLookSheetTest, AnOpenResultForAnotherItemIsDropped)
{
    dir.write("a.txt", "a");
    dir.write("b.txt", "b");
    auto sheet = show(file("a.txt"));
    pending.emplace();
    pending->start();
    sheet->openItem(std::nullopt);
    sheet->setNode(file("b.txt"));
    pending->addResult(FileOpeningOutcome::failed("late"));
    pending->finish();
    QTest::qWait(30);
    EXPECT_FALSE(sheet->outcome().has_value());
    EXPECT_EQ(closes, 0);
}

// The sheet over the live opening service on a fixture desktop whose
// applications are programs on PATH: the default one is started on the
// file and the sheet closes; one the system cannot start leaves a banner;
// a deleted item's reveal opens its nearest folder and says so.
TEST_F(QuickLookSheetTest, TheLiveOpeningServiceOpensFailsAndReveals)
{
    AppFixture desktop;
    FakePrograms programs;
    const std::string viewer = programs.add("viewer");
    const std::string files = programs.add("files");
    // On PATH and executable, but not a program: execve refuses it.
    const std::string broken = programs.folder() + "/broken";
    std::ofstream(broken) << "not a program\n";
    ASSERT_EQ(::chmod(broken.c_str(), 0755), 0);
    desktop.entry("viewer.desktop", "Viewer", "viewer %f", "MimeType=text/plain;\n");
    desktop.entry("broken.desktop", "Broken", "broken %f", "MimeType=text/plain;\n");
    desktop.entry("files.desktop", "Files", "files %U", "MimeType=inode/directory;\n");
    desktop.dir.write("home/ann/.config/mimeapps.list", "[Default Applications]\ntext/plain=viewer.desktop\n");
    FileOpeningEnvironment environment;
    environment.catalog = [places = desktop.places()] { return platform::ApplicationCatalog::load(places, {}); };
    environment.lists = desktop.lists();
    environment.layout = desktop.layout;
    environment.bus = QDBusConnection(QStringLiteral("none"));

    const std::string notes = dir.mkdir("docs") + "/notes.txt";
    std::ofstream(notes) << "notes\n";
    auto sheet = show(file("docs/notes.txt"), {}, FileOpeningService::live(environment));
    EXPECT_EQ(sheet->primaryButton()->text(), QStringLiteral("Open in Viewer"));
    ASSERT_FALSE(sheet->openWithButton()->isHidden());

    QAction* brokenItem = nullptr;
    for (QAction* item : sheet->openWithButton()->menu()->actions())
        if (item->text() == QStringLiteral("Broken")) brokenItem = item;
    ASSERT_NE(brokenItem, nullptr);
    brokenItem->trigger();
    ASSERT_TRUE(waitUntil([&] { return sheet->outcome().has_value(); }));
    EXPECT_EQ(sheet->outcome()->kind, FileOpeningOutcome::Kind::failed);
    EXPECT_FALSE(sheet->bannerLabel()->isHidden());
    EXPECT_TRUE(sheet->bannerLabel()->text().startsWith(
        QStringLiteral("Couldn't open it: The application could not be started")))
        << sheet->bannerLabel()->text().toStdString();
    EXPECT_EQ(closes, 0);

    QTest::keyClick(sheet.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
    EXPECT_EQ(programs.waitForRun("viewer"), (std::vector<std::string>{viewer, notes}));

    // Deleted since the scan: its folder is gone too, so the nearest one
    // that is left opens, and the sheet stays with the banner naming it.
    std::filesystem::remove_all(dir.file("docs"));
    QTest::keyClick(sheet.get(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return sheet->outcome()->kind == FileOpeningOutcome::Kind::revealedNearestFolder; }));
    EXPECT_EQ(sheet->outcome()->path, dir.path());
    EXPECT_EQ(programs.waitForRun("files"), (std::vector<std::string>{files, platform::FileUri::fromPath(dir.path())}));
    EXPECT_TRUE(sheet->bannerLabel()->text().contains(QString::fromStdString(dir.path())))
        << sheet->bannerLabel()->text().toStdString();
    EXPECT_EQ(closes, 1);
}

std::uint32_t crc32(std::string_view bytes)
{
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string chunk(std::string_view type, std::string_view data)
{
    std::string out;
    auto put = [&out](std::uint32_t value) {
        for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>((value >> shift) & 0xff));
    };
    put(static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type) + std::string(data);
    out += body;
    put(crc32(body));
    return out;
}

// A real PNG of `color` with the cache's stamp inserted after its header.
void writeCacheEntry(const std::string& path, const std::string& uri, std::int64_t mtime, QColor color)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    std::string bytes = png.toStdString();
    const std::string stamp = chunk("tEXt", "Thumb::URI" + std::string(1, '\0') + uri) +
                              chunk("tEXt", "Thumb::MTime" + std::string(1, '\0') + std::to_string(mtime));
    bytes.insert(8 + 25, stamp);  // after the signature and IHDR
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(QuickLookSheetTest, ThumbnailsFromTheCacheAndFromTheFile)
{
    using platform::ThumbnailCache::Size;
    const std::string text = dir.write("notes.txt", "n");
    struct stat st {};
    ASSERT_EQ(::lstat(text.c_str(), &st), 0);
    writeCacheEntry(platform::ThumbnailCache::thumbnailPath(cache, Size::xLarge, text),
                    platform::FileUri::fromPath(text), st.st_mtim.tv_sec, Qt::red);
    auto fromCache = show(file("notes.txt"));
    ASSERT_TRUE(waitUntil([&] { return fromCache->hasThumbnail(); }));

    // A cache entry as Qt writes it (long texts compressed).
    const std::string other = dir.write("a-rather-long-file-name-for-a-compressed-stamp.txt", "o");
    ASSERT_EQ(::lstat(other.c_str(), &st), 0);
    {
        const std::string entry = platform::ThumbnailCache::thumbnailPath(cache, Size::large, other);
        std::filesystem::create_directories(std::filesystem::path(entry).parent_path());
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::green);
        image.setText(QStringLiteral("Thumb::URI"), QString::fromStdString(platform::FileUri::fromPath(other)));
        image.setText(QStringLiteral("Thumb::MTime"), QString::number(st.st_mtim.tv_sec));
        ASSERT_TRUE(image.save(QString::fromStdString(entry), "PNG"));
    }
    EXPECT_FALSE(quickLookThumbnail(other, 128, cache).isNull());

    // A stale stamp is ignored: a text file keeps its icon.
    const std::string stale = dir.write("stale.txt", "s");
    ASSERT_EQ(::lstat(stale.c_str(), &st), 0);
    writeCacheEntry(platform::ThumbnailCache::thumbnailPath(cache, Size::xLarge, stale),
                    platform::FileUri::fromPath(stale), st.st_mtim.tv_sec - 10, Qt::red);
    auto staleSheet = show(file("stale.txt"));
    ASSERT_TRUE(thumbnailReadsDone());
    EXPECT_FALSE(staleSheet->hasThumbnail());

    // An image file is decoded itself.
    QImage picture(600, 400, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(QString::fromStdString(dir.file("photo.png")), "PNG"));
    auto decoded = show(file("photo.png"));
    ASSERT_TRUE(waitUntil([&] { return decoded->hasThumbnail(); }));

    // A FIFO named like an image is never opened.
    ASSERT_EQ(::mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
    auto fifo = show(file("pipe.png"));
    ASSERT_TRUE(thumbnailReadsDone()) << "the read of the FIFO blocks";
    EXPECT_FALSE(fifo->hasThumbnail());
    EXPECT_TRUE(quickLookThumbnail(dir.file("pipe.png"), 128, cache).isNull());

    // A picture beyond the allocation limit keeps the icon.
    const std::string huge = dir.file("huge.png");
    {
        // A PNG header claiming 60000 x 60000 pixels, and nothing more.
        std::string ihdr;
        for (std::uint32_t v : {60000u, 60000u})
            for (int shift : {24, 16, 8, 0}) ihdr.push_back(static_cast<char>((v >> shift) & 0xff));
        ihdr += std::string("\x08\x06\x00\x00\x00", 5);
        std::ofstream(huge, std::ios::binary) << std::string_view("\x89PNG\r\n\x1a\n", 8) << chunk("IHDR", ihdr)
                                              << chunk("IEND", "");
    }
    EXPECT_TRUE(quickLookThumbnail(huge, 128, cache).isNull());
}

TEST_F(QuickLookSheetTest, AcknowledgementsAndTheCollectorToggle)
{
    dir.write("a.txt", "a");
    auto sheet = show(file("a.txt"));
    sheet->copyButton()->click();
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(sheet->copyButton()->text(), QStringLiteral("Copied"));
    scheduler.advance(1000ms);
    sheet->copyButton()->click();
    scheduler.advance(1000ms);
    EXPECT_EQ(sheet->copyButton()->text(), QStringLiteral("Copied")) << "1.6 s from the second press";
    scheduler.advance(600ms);
    EXPECT_EQ(sheet->copyButton()->text(), QStringLiteral("Copy Path"));

    EXPECT_EQ(sheet->collectorButton()->text(), QStringLiteral("Add to Collector"));
    sheet->collectorButton()->click();
    EXPECT_EQ(sheet->collectorButton()->text(), QStringLiteral("Added to Collector"));
    sheet->collectorButton()->click();
    EXPECT_EQ(sheet->collectorButton()->text(), QStringLiteral("Removed"));
    scheduler.advance(1600ms);
    EXPECT_EQ(sheet->collectorButton()->text(), QStringLiteral("Add to Collector"));

    staging = FinderStagingState::insideStagedFolder("Caches");
    sheet->refreshStaging();
    EXPECT_TRUE(sheet->collectorButton()->isHidden());
    EXPECT_EQ(sheet->collectorLabel()->text(), QStringLiteral("In Collector via \u201CCaches\u201D"));

    DiskNode protectedItem = file("a.txt");
    protectedItem.setIsSIPProtected(true);
    staging = FinderStagingState::notStaged();
    sheet->setNode(protectedItem);
    EXPECT_FALSE(sheet->collectorButton()->isEnabled());
}

TEST_F(QuickLookSheetTest, LargestItemsOfAFolder)
{
    DiskNode folder = file("f", 37);
    folder.setIsDirectory(true);
    DiskNode::Children children;
    int index = 0;
    for (std::int64_t size : {1, 9, 5, 9, 3, 2, 8}) {
        const std::string name = "c" + std::to_string(index++);
        children.push_back(file("f/" + name, size));
    }
    folder.setChildren(children);
    auto sheet = show(folder, 100);
    EXPECT_EQ(sheet->largestNames(), (QStringList{"c1", "c3", "c6", "c2", "c4"}));
    EXPECT_EQ(sheet->primaryButton()->text(), QStringLiteral("Open in Files"));
    auto plain = show(file("a.txt"));
    EXPECT_TRUE(plain->largestNames().isEmpty());
}

TEST_F(QuickLookSheetTest, ALongChildNameLosesItsMiddleAndTheSizesStayInTheSheet)
{
    DiskNode folder = file("f", 3'000'000);
    folder.setIsDirectory(true);
    const std::string longName = std::string(100, 'a') + std::string(100, 'z') + ".mkv";
    DiskNode::Children children;
    children.push_back(file("f/" + longName, 2'000'000));
    children.push_back(file("f/short.txt", 1'000'000));
    folder.setChildren(children);
    auto sheet = show(folder, 100);
    EXPECT_EQ(sheet->largestNames(), (QStringList{QString::fromStdString(longName), "short.txt"}));
    QWidget* content = sheet->body()->widget();
    EXPECT_LE(content->width(), sheet->body()->viewport()->width());
    const QWidget* largest = sheet->findChild<QWidget*>("quickLook.largest");
    ASSERT_NE(largest, nullptr);
    for (const QLabel* label : largest->findChildren<QLabel*>()) {
        const QRect inViewport(label->mapTo(sheet->body()->viewport(), QPoint(0, 0)), label->size());
        EXPECT_LE(inViewport.right(), sheet->body()->viewport()->width()) << label->text().toStdString();
        EXPECT_GE(label->width(), QFontMetrics(label->font()).horizontalAdvance(label->text()))
            << label->text().toStdString();
    }
    // Both ends of the long name stay, the whole of it in the tooltip.
    int longRows = 0;
    for (const QLabel* name : largest->findChildren<QLabel*>("largest.name")) {
        if (!name->toolTip().contains(QString::fromStdString(longName))) continue;
        ++longRows;
        EXPECT_TRUE(name->text().startsWith("aaa"));
        EXPECT_TRUE(name->text().endsWith("zz.mkv"));
        EXPECT_TRUE(name->text().contains(QChar(0x2026)));
    }
    EXPECT_EQ(longRows, 1);
}

// The item's own name in the header: one line that loses its middle
// inside the sheet, never cut mid-letter at the sheet's edge.
TEST_F(QuickLookSheetTest, ALongItemNameLosesItsMiddleInTheHeader)
{
    const std::string longName = std::string(90, 'a') + std::string(90, 'z') + ".mov";
    auto sheet = show(file(longName, 2'000'000), 100);
    const auto* name = sheet->findChild<QLabel*>("quickLook.name");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->text().startsWith("aaa"));
    EXPECT_TRUE(name->text().endsWith("zz.mov"));
    EXPECT_TRUE(name->text().contains(QChar(0x2026)));
    EXPECT_TRUE(name->toolTip().contains(QString::fromStdString(longName)));
    EXPECT_GE(name->width(), QFontMetrics(name->font()).horizontalAdvance(name->text()));
    const QRect inSheet(name->mapTo(name->window(), QPoint(0, 0)), name->size());
    EXPECT_LE(inSheet.right(), name->window()->width());
}

}  // namespace
