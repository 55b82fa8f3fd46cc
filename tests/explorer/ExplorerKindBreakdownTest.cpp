// The storage card's bytes per kind against what `find` counts on disk: a
// real tree, a real scan through the session, a map drawn with a small
// budget (so most files fold into "smaller items" or lie below the drawn
// depth), and `find` run as a child process per extension.

#include "ExplorerTestSupport.h"

#include <QProcess>

#include <map>

using namespace brackwyn;
using namespace brackwyn::testing;

namespace {

// The allocated bytes of the regular files below `root` whose names end in
// one of `extensions` (any letter case), as `find` counts them: its %b is
// the file's 512-byte blocks, the measure the scanner keeps.
std::int64_t findBytes(const std::string& root, const std::vector<std::string>& extensions)
{
    QStringList arguments{QString::fromStdString(root), QStringLiteral("-type"), QStringLiteral("f")};
    if (!extensions.empty()) {
        arguments << QStringLiteral("(");
        for (std::size_t i = 0; i < extensions.size(); ++i) {
            if (i > 0) arguments << QStringLiteral("-o");
            arguments << QStringLiteral("-iname") << QStringLiteral("*.") + QString::fromStdString(extensions[i]);
        }
        arguments << QStringLiteral(")");
    }
    arguments << QStringLiteral("-printf") << QStringLiteral("%b\\n");
    QProcess find;
    find.start(QStringLiteral("find"), arguments);
    EXPECT_TRUE(find.waitForFinished(60'000));
    EXPECT_EQ(find.exitCode(), 0) << find.readAllStandardError().toStdString();
    std::int64_t bytes = 0;
    for (const QByteArray& line : find.readAllStandardOutput().split('\n'))
        if (!line.isEmpty()) bytes += line.toLongLong() * 512;
    return bytes;
}

// The kinds the tree below holds, by extension, and `find`'s sum for each;
// what no listed extension claims is other.
ExplorerViewModel::KindBreakdown findBreakdown(const std::string& root)
{
    const std::vector<std::pair<FileKind, std::vector<std::string>>> kinds = {
        {FileKind::image, {"jpg", "arw", "nef"}},
        {FileKind::video, {"mp4", "mkv"}},
        {FileKind::doc, {"pdf", "odt"}},
        {FileKind::archive, {"iso", "deb"}},
    };
    ExplorerViewModel::KindBreakdown out;
    std::int64_t claimed = 0;
    for (const auto& [kind, extensions] : kinds) {
        const std::int64_t bytes = findBytes(root, extensions);
        if (bytes > 0) out[kind] = bytes;
        claimed += bytes;
    }
    if (const std::int64_t rest = findBytes(root, {}) - claimed; rest > 0) out[FileKind::other] = rest;
    return out;
}

class KindBreakdownTest : public ExplorerTest {
protected:
    // A home of many small photos and documents beside a few large videos,
    // several levels deep.
    void writeHome()
    {
        const std::string kilobytes(4096, 'k');
        for (int album = 0; album < 6; ++album)
            for (int i = 0; i < 40; ++i) {
                const std::string folder = "Pictures/" + std::to_string(2020 + album) + "/day" + std::to_string(i % 4);
                tree.write(folder + "/IMG_" + std::to_string(i) + ".JPG", kilobytes);
                if (i % 10 == 0) tree.write(folder + "/DSC_" + std::to_string(i) + ".ARW", kilobytes + kilobytes);
            }
        tree.write("Pictures/nikon/raw/deep/er/DSC_1.NEF", kilobytes);
        tree.write("Videos/holiday.mp4", std::string(3 << 20, 'v'));
        tree.write("Videos/clips/a/b/c/film.mkv", std::string(1 << 20, 'v'));
        for (int i = 0; i < 60; ++i)
            tree.write("Documents/letters/" + std::to_string(i / 20) + "/letter" + std::to_string(i) + ".pdf",
                       kilobytes);
        tree.write("Documents/notes.odt", kilobytes);
        tree.write("Downloads/debian.iso", std::string(2 << 20, 'i'));
        tree.write("Downloads/tool.deb", kilobytes);
        tree.write("Music/song.mp3", kilobytes);
        for (int i = 0; i < 30; ++i) tree.write(".cache/blob" + std::to_string(i) + ".dat", kilobytes);
    }

    // The explorer with a map budget that folds and cuts most of the tree.
    ExplorerViewModel& makeWithSmallBudget()
    {
        if (!session) makeSession();
        ExplorerEnvironment e = environment();
        e.treemapNodeBudget = 12;
        e.treemapMaxDepth = 2;
        model = std::make_unique<ExplorerViewModel>(volumes, scanService, session.get(), nullptr, nullptr,
                                                    PermissionsService{}, defaults, std::move(e));
        settle();
        return *model;
    }

    void showFolder(const ScanTarget& target, const std::string& path)
    {
        if (path == tree.path())
            model->selectTarget(target, path);
        else
            model->navigate(path);
        ASSERT_TRUE(waitFor([&] {
            return model->currentPath() == path && model->loadState() == FolderLoadState::ready;
        }));
        settle();
    }
};

}  // namespace

TEST_F(KindBreakdownTest, CountsEveryFileOfTheShownFolderAsFindDoes)
{
    writeHome();
    makeWithSmallBudget();
    const ScanTarget target = ScanTarget::folder(tree.path());
    scanAndWait(target);

    for (const std::string& folder : {tree.path(), tree.file("Pictures"), tree.file("Documents")}) {
        SCOPED_TRACE(folder);
        showFolder(target, folder);
        // The drawn map really leaves files out: the check is not vacuous.
        EXPECT_LT(model->diskRoot().subtreeNodeCount(), 40);
        const ExplorerViewModel::KindBreakdown expected = findBreakdown(folder);
        EXPECT_EQ(model->kindBreakdown(), expected);
        std::int64_t sum = 0;
        for (const auto& [kind, bytes] : model->kindBreakdown()) sum += bytes;
        EXPECT_EQ(sum, findBytes(folder, {}));
    }
}
