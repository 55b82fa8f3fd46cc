#include "ui/inspector/QuickLookPreviewSheet.h"

#include "config/Formatting.h"
#include "model/FileKind.h"
#include "platform/Background.h"
#include "platform/PathText.h"
#include "platform/ThumbnailCache.h"
#include "platform/UniqueFd.h"
#include "platform/MainThread.h"
#include "ui/apps/AppIconView.h"
#include "ui/kit/ActivitySpinner.h"
#include "ui/kit/ScreenFit.h"
#include "ui/kit/WindowTitles.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/StyleSheetColor.h"
#include "ui/kit/ThemeColors.h"
#include "ui/nodes/NodeSymbol.h"

#include <QFile>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brackwyn {

namespace {

using namespace std::chrono_literals;
namespace Texts = QuickLookTexts;

// A decode may take at most this many megabytes; a larger picture keeps
// the icon.
constexpr int imageAllocationLimitMB = 256;
constexpr qint64 previewTextBytes = 256 * 1024;

// A regular file opened for reading without following a link and without
// waiting on a FIFO; the descriptor is checked to be the entry looked at.
platform::UniqueFd openRegular(const std::string& path)
{
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return {};
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat after {};
    if (!fd || ::fstat(fd.get(), &after) != 0 || !S_ISREG(after.st_mode) || after.st_ino != before.st_ino ||
        after.st_dev != before.st_dev)
        return {};
    return fd;
}

// The picture in `device` scaled down to fit `box`; null when it is none
// or would need more than the allocation limit.
QImage readScaled(QIODevice& device, QSize box)
{
    QImageReader reader(&device);
    reader.setAllocationLimit(imageAllocationLimitMB);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > box.width() || size.height() > box.height()))
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
    return reader.read();
}

QImage decode(const std::string& path, int side)
{
    platform::UniqueFd fd = openRegular(path);
    if (!fd) return {};
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return {};
    return readScaled(file, QSize(side, side));
}

// What the preview window shows of a file, read on a worker: its picture
// fitted into 1200 × 900, else, for a file not named as a picture, the
// start of its text when that holds no NUL byte; else nothing, and the
// window keeps the icon, name and kind.
struct PreviewContent {
    QImage image;
    std::optional<QString> text;
};

PreviewContent readPreview(const std::string& path, bool namedAsPicture, const std::stop_token& stop)
{
    PreviewContent content;
    platform::UniqueFd fd = openRegular(path);
    if (!fd || stop.stop_requested()) return content;
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return content;
    content.image = readScaled(file, QSize(1200, 900));
    if (!content.image.isNull() || namedAsPicture || stop.stop_requested()) return content;
    file.seek(0);
    const QByteArray bytes = file.read(previewTextBytes);
    // Bytes that are not UTF-8 show as U+FFFD.
    if (!bytes.contains('\0')) content.text = QString::fromUtf8(bytes);
    return content;
}

// A picture drawn whole, scaled down with its proportions to whatever
// room the window is given (a window manager may give less than asked):
// never cropped, never stretched. Its size hint is the picture's own.
class WholePicture final : public QLabel {
public:
    WholePicture(const QImage& image, QWidget* parent) : QLabel(parent)
    {
        setPixmap(QPixmap::fromImage(image));
        setAlignment(Qt::AlignCenter);
        setMinimumSize(1, 1);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    }
    QSize sizeHint() const override { return pixmap().size() / pixmap().devicePixelRatio(); }
    QSize minimumSizeHint() const override { return {1, 1}; }
    // Where the picture is drawn in the label.
    QRect pictureRect() const
    {
        const QSize whole = sizeHint();
        const QSize shown = whole.width() <= width() && whole.height() <= height()
                                ? whole
                                : whole.scaled(size(), Qt::KeepAspectRatio);
        QRect at(QPoint(), shown);
        at.moveCenter(rect().center());
        return at;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(pictureRect(), pixmap());
    }
};

// Space closes the preview wherever the focus is inside it, as Escape does.
class SpaceCloses : public QObject {
public:
    SpaceCloses(std::function<void()> close, QObject* parent) : QObject(parent), close_(std::move(close)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Space) return false;
        close_();
        return true;
    }

private:
    std::function<void()> close_;
};

}  // namespace

QImage quickLookThumbnail(const std::string& path, int side, const std::string& cacheHome)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    const auto size = platform::ThumbnailCache::sizeFor(side);
    if (auto cached = platform::ThumbnailCache::validThumbnail(cacheHome, size, path, st.st_mtim.tv_sec)) {
        QImageReader reader(QString::fromStdString(*cached));
        reader.setAllocationLimit(imageAllocationLimitMB);
        QImage image = reader.read();
        if (!image.isNull()) return image;
    }
    if (!S_ISREG(st.st_mode) || classifyFileKind(platform::PathText::lastPathComponent(path)) != FileKind::image)
        return {};
    return decode(path, side);
}

QuickLookPreviewSheet::QuickLookPreviewSheet(DiskNode node, std::optional<std::int64_t> volumeCapacity,
                                             QuickLookActions actions, Services services, QWidget* parent)
    : QDialog(parent), node_(std::move(node)), volumeCapacity_(volumeCapacity), actions_(std::move(actions)),
      services_(std::move(services)), pump_(services_.reader)
{
    setObjectName(QStringLiteral("sheet.quickLook"));
    setWindowTitle(QStringLiteral("Quick Look"));
    if (!services_.clock) services_.clock = &platform::Clock::system();
    if (!services_.scheduler) {
        ownScheduler_ = std::make_unique<platform::QtScheduler>(this, *services_.clock);
        services_.scheduler = ownScheduler_.get();
    }
    if (services_.thumbnailCacheHome.empty()) services_.thumbnailCacheHome = platform::ThumbnailCache::cacheHome();
    setFixedWidth(620);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ThemeColors::chromeBackground());
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Title bar.
    auto* title = new QHBoxLayout;
    title->setContentsMargins(18, 12, 18, 12);
    title->addWidget(plainLabel(QStringLiteral("Quick Look"), textFont(TextStyle::headline, QFont::DemiBold),
                                ThemeColors::textSecondary(), this));
    title->addStretch(1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("quickLook.close"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setIcon(Symbols::icon("xmark.circle.fill"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QuickLookPreviewSheet::reject);
    title->addWidget(close);
    column->addLayout(title);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    // Body.
    body_ = new QScrollArea(this);
    // Its rows and controls take the keyboard; the area itself is no stop.
    body_->setFocusPolicy(Qt::NoFocus);
    body_->setFrameShape(QFrame::NoFrame);
    body_->setWidgetResizable(true);
    body_->setMaximumHeight(460);
    body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    bodyColumn_ = new QVBoxLayout(content);
    bodyColumn_->setContentsMargins(20, 20, 20, 20);
    bodyColumn_->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(18);
    iconLabel_ = new QLabel(content);
    iconLabel_->setFixedSize(96, 96);
    iconLabel_->setAlignment(Qt::AlignCenter);
    header->addWidget(iconLabel_);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    // One line: a name wider than the sheet loses its middle, and the
    // whole name is in its tooltip.
    name_ = new MiddleElidedLabel(QString(), content);
    name_->setObjectName(QStringLiteral("quickLook.name"));
    name_->setFont(textFont(TextStyle::title2, QFont::Bold));
    setTextColor(name_, ThemeColors::textPrimary());
    titles->addWidget(name_);
    auto* sizeLine = new QHBoxLayout;
    sizeLine->setSpacing(8);
    size_ = plainLabel(QString(), textFont(TextStyle::title3, QFont::DemiBold), ThemeColors::textPrimary(), content);
    type_ = plainLabel(QString(), textFont(TextStyle::body), ThemeColors::textSecondary(), content);
    sizeLine->addWidget(size_);
    sizeLine->addWidget(type_);
    sizeLine->addStretch(1);
    titles->addLayout(sizeLine);
    pill_ = plainLabel(QString(), textFont(TextStyle::callout, QFont::DemiBold), ThemeColors::textPrimary(), content);
    pill_->setObjectName(QStringLiteral("quickLook.pill"));
    titles->addWidget(pill_, 0, Qt::AlignLeft);
    header->addLayout(titles, 1);
    bodyColumn_->addLayout(header);

    bodyColumn_->addStretch(1);
    body_->setWidget(content);
    column->addWidget(body_, 1);
    auto* divider2 = new QFrame(this);
    divider2->setFrameShape(QFrame::HLine);
    column->addWidget(divider2);

    // Action bar, with what a press did not do said above its buttons.
    auto* bar = new QVBoxLayout;
    bar->setContentsMargins(16, 16, 16, 16);
    bar->setSpacing(10);
    banner_ = plainLabel(QString(), textFont(TextStyle::callout), ThemeColors::textPrimary(), this);
    banner_->setObjectName(QStringLiteral("quickLook.banner"));
    banner_->setWordWrap(true);
    banner_->setContentsMargins(10, 10, 10, 10);
    banner_->hide();
    bar->addWidget(banner_);
    auto* row1 = new QHBoxLayout;
    row1->setSpacing(8);
    primary_ = new QPushButton(this);
    primary_->setObjectName(QStringLiteral("quickLook.primary"));
    primary_->setDefault(true);
    connect(primary_, &QPushButton::clicked, this, &QuickLookPreviewSheet::primaryOpen);
    row1->addWidget(primary_, 1);
    preview_ = new QPushButton(Symbols::icon("eye"), QStringLiteral("Preview  Space"), this);
    preview_->setToolTip(QStringLiteral("Open a larger preview"));
    // Heard as what it does; its key is said apart.
    preview_->setAccessibleName(QStringLiteral("Preview"));
    preview_->setAccessibleDescription(QStringLiteral("Open a larger preview (Space)"));
    connect(preview_, &QPushButton::clicked, this, &QuickLookPreviewSheet::showSystemPreview);
    row1->addWidget(preview_);
    openWith_ = new QToolButton(this);
    openWith_->setText(QStringLiteral("Open With"));
    openWith_->setIcon(Symbols::icon("square.grid.2x2"));
    openWith_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    openWith_->setPopupMode(QToolButton::InstantPopup);
    openWith_->setToolTip(QStringLiteral("Choose an app to open this with"));
    openWith_->setMenu(new QMenu(openWith_));
    row1->addWidget(openWith_);
    reveal_ = new QPushButton(Symbols::icon("folder"), QStringLiteral("Show in Files"), this);
    connect(reveal_, &QPushButton::clicked, this, &QuickLookPreviewSheet::revealItem);
    row1->addWidget(reveal_);
    bar->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    row2->setSpacing(8);
    auto flat = [this](const char* symbol, const QString& text) {
        auto* button = new QPushButton(Symbols::icon(symbol), text, this);
        button->setFlat(true);
        return button;
    };
    QPushButton* info = flat("info.circle", QStringLiteral("Show Info"));
    connect(info, &QPushButton::clicked, this, [this] {
        if (actions_.showInfo) actions_.showInfo();
    });
    row2->addWidget(info);
    QPushButton* ask = flat("sparkles", QStringLiteral("Ask Divo Zoruziv"));
    connect(ask, &QPushButton::clicked, this, [this] {
        if (actions_.askAdvisor) actions_.askAdvisor();
    });
    row2->addWidget(ask);
    copy_ = flat("doc.on.doc", QStringLiteral("Copy Path"));
    connect(copy_, &QPushButton::clicked, this, [this] {
        if (actions_.copyPath) actions_.copyPath();
        acknowledge(Texts::Acknowledgement::copied);
    });
    row2->addWidget(copy_);
    row2->addStretch(1);
    collectorButton_ = flat("archivebox", QString());
    connect(collectorButton_, &QPushButton::clicked, this, [this] {
        const FinderStagingState state = actions_.stagingState ? actions_.stagingState() : FinderStagingState::notStaged();
        if (state.kind == FinderStagingState::Kind::staged) {
            if (actions_.unstage) actions_.unstage();
            acknowledge(Texts::Acknowledgement::removed);
        } else {
            if (actions_.stage) actions_.stage();
            // Not taken: the words why, where the press was.
            const std::optional<std::string> refusal = actions_.refusal ? actions_.refusal() : std::nullopt;
            if (refusal) {
                stageRefusal_ = displayText(*refusal);
                refreshBanner();
            }
            acknowledge(Texts::Acknowledgement::added);
        }
    });
    row2->addWidget(collectorButton_);
    collectorLabel_ = plainLabel(QString(), textFont(TextStyle::body), ThemeColors::textSecondary(), this);
    row2->addWidget(collectorLabel_);
    bar->addLayout(row2);
    column->addLayout(bar);

    // The bar's keys are the sheet's own: they win over the main window's
    // menu while the sheet is up, and Space reaches Preview whatever
    // button has the focus.
    const auto key = [this](const QKeySequence& sequence, auto slot) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, slot);
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_O), [this] { primaryOpen(); });
    key(QKeySequence(Qt::Key_Space), [this] {
        if (preview_->isVisible()) showSystemPreview();
    });
    key(QKeySequence(Qt::CTRL | Qt::Key_R), [this] { revealItem(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_I), [this] {
        if (actions_.showInfo) actions_.showInfo();
    });

    connect(&pump_, &ItemDetailsPump::recordArrived, this, [this](const ItemDetails& record) {
        details_ = record;
        refreshHeader();
        refreshGrid();
    });
    load();
    // The sheet opens with the keyboard on its first action, as its default
    // button shows, not on the close button that leads its title bar.
    primary_->setFocus();
}

QuickLookPreviewSheet::~QuickLookPreviewSheet()
{
    // Nobody is left to show what a preview's reading would bring.
    previewStop_.request_stop();
}

void QuickLookPreviewSheet::reject()
{
    closeSystemPreview();
    if (actions_.close)
        actions_.close();
    else
        QDialog::reject();
}

void QuickLookPreviewSheet::setNode(DiskNode node)
{
    const bool sameId = node.id() == node_.id();
    node_ = std::move(node);
    if (!sameId) {
        // A preview open for the item before goes with its reading.
        closeSystemPreview();
        load();
        return;
    }
    // The same item with new figures (the map took in a change): its
    // details are read again when they may no longer hold.
    pump_.setNode(node_);
    refreshHeader();
    refreshGrid();
    refreshLargest();
    refreshBar();
}

void QuickLookPreviewSheet::rereadFreedFigure()
{
    if (InspectorTexts::dependsOnLinks(node_, details_ ? &*details_ : nullptr)) pump_.refresh();
}

void QuickLookPreviewSheet::load()
{
    const std::string iconName = services_.opening.icon ? services_.opening.icon(node_) : std::string();
    // A snapshot is no file of any type: it has the snapshots' own symbol.
    icon_ = node_.isSnapshot() ? Symbols::pixmap(nodeSymbol(node_, true), 96, ThemeColors::textSecondary(), 1).toImage()
                               : AppIconView::iconForFileType(iconName).pixmap(96, 96).toImage();
    hasThumbnail_ = false;
    typeDescription_.reset();
    if (services_.opening.typeDescription)
        if (auto text = services_.opening.typeDescription(node_)) typeDescription_ = displayText(*text);
    apps_ = services_.opening.applications ? services_.opening.applications(node_) : std::vector<OpeningApp>{};
    requestThumbnail();
    pump_.setNode(node_);
    refreshHeader();
    refreshBanner();
    refreshGrid();
    refreshLargest();
    refreshBar();
}

void QuickLookPreviewSheet::requestThumbnail()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double ratio = screen ? screen->devicePixelRatio() : 2;
    const int side = static_cast<int>(128 * ratio);
    QPointer<QuickLookPreviewSheet> guard(this);
    const std::string id(node_.id());
    QThreadPool::globalInstance()->start([guard, id, path = std::string(node_.path()), side,
                                          cache = services_.thumbnailCacheHome] {
        QImage image = quickLookThumbnail(path, side, cache);
        if (image.isNull()) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, id, image = std::move(image)] {
                // Another item, or a closed sheet, drops it.
                if (!guard || guard->node_.id() != id) return;
                guard->icon_ = image;
                guard->hasThumbnail_ = true;
                guard->refreshHeader();
            },
            Qt::QueuedConnection);
    });
}

void QuickLookPreviewSheet::refreshHeader()
{
    // No icon yet (it is read on a worker): an empty picture, not a warning.
    iconLabel_->setPixmap(icon_.isNull() ? QPixmap()
                                         : QPixmap::fromImage(icon_.scaled(96, 96, Qt::KeepAspectRatio,
                                                                           Qt::SmoothTransformation)));
    const QString name = displayText(node_.name());
    iconLabel_->setAccessibleName((hasThumbnail_ ? QStringLiteral("Picture of ") : QStringLiteral("Icon of ")) + name);
    if (name_->fullText() != name) name_->setFullText(name);
    setPlainToolTip(name_, name);
    size_->setText(displayText(ByteFormatter::format(node_.size())));
    // The kind every view names the item by; the desktop's name for its
    // format is a detail under the pointer, not a second kind.
    type_->setVisible(true);
    type_->setText(Texts::kindText(node_));
    const std::optional<QString> format =
        node_.isDirectory() ? std::nullopt : Texts::formatText(typeDescription_, details_ ? &*details_ : nullptr);
    setPlainToolTip(type_, format ? QStringLiteral("Format: ") + *format : QString());
    const SafetyBadge pill = Texts::safetyPill(node_, details_ ? &*details_ : nullptr);
    pill_->setText(pill.title);
    pill_->setContentsMargins(9, 3, 9, 3);
    pill_->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 10px;")
                             .arg(ThemeColors::styleSheetColor(pill.color), ThemeColors::styleSheetColor(ThemeColors::withOpacity(pill.color, 0.14))));
}

void QuickLookPreviewSheet::refreshBanner()
{
    const std::optional<QString> text =
        stageRefusal_ ? stageRefusal_ : outcome_ ? Texts::bannerText(*outcome_, services_.bannerHome) : std::nullopt;
    banner_->setVisible(text.has_value());
    if (!text) return;
    const bool failed = stageRefusal_ || outcome_->kind == FileOpeningOutcome::Kind::failed;
    const QColor color = failed ? ThemeColors::warning() : ThemeColors::accentLight();
    banner_->setText(*text);
    banner_->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(ThemeColors::styleSheetColor(ThemeColors::withOpacity(color, 0.12))));
}

void QuickLookPreviewSheet::refreshGrid()
{
    Texts::GridInputs in;
    in.node = &node_;
    in.details = details_ ? &*details_ : nullptr;
    in.typeDescription = typeDescription_;
    for (const OpeningApp& app : apps_)
        if (app.isDefault) {
            in.defaultAppName = displayText(app.name);
            break;
        }
    if (!in.defaultAppName && details_ && details_->defaultAppName) in.defaultAppName = displayText(*details_->defaultAppName);
    in.volumeCapacity = volumeCapacity_;
    in.now = services_.clock->now();
    in.home = services_.gridHome;
    gridRows_ = Texts::gridRows(in);

    auto* grid = new QWidget(body_->widget());
    grid->setObjectName(QStringLiteral("quickLook.grid"));
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(14);
    layout->setVerticalSpacing(9);
    const QFont font = textFont(TextStyle::callout);
    int r = 0;
    for (const Texts::GridRow& row : gridRows_) {
        layout->addWidget(plainLabel(row.title, font, ThemeColors::textSecondary(), grid), r, 0);
        auto* valueBox = new QHBoxLayout;
        valueBox->setSpacing(8);
        QLabel* value = plainLabel(row.value, font, ThemeColors::textPrimary(), grid);
        if (!row.toolTip.isEmpty()) setPlainToolTip(value, row.toolTip);
        valueBox->addWidget(value);
        if (row.caption) valueBox->addWidget(plainLabel(*row.caption, font, ThemeColors::textSecondary(), grid));
        if (row.bar) {
            auto* bar = new QProgressBar(grid);
            bar->setFixedWidth(80);
            bar->setRange(0, 1000);
            bar->setValue(static_cast<int>(*row.bar * 1000));
            bar->setTextVisible(false);
            valueBox->addWidget(bar);
        }
        valueBox->addStretch(1);
        layout->addLayout(valueBox, r, 1);
        ++r;
    }
    layout->setColumnStretch(1, 1);
    // Below the header, the body's first row.
    const int at = 1;
    if (grid_) {
        bodyColumn_->removeWidget(grid_);
        delete grid_;
    }
    grid_ = grid;
    bodyColumn_->insertWidget(at, grid_);
    // Made again after the largest items, it is put back before them: a
    // screen reader reads the body's parts in the order they were made.
    if (largest_) grid_->stackUnder(largest_);
}

void QuickLookPreviewSheet::refreshLargest()
{
    if (largest_) {
        bodyColumn_->removeWidget(largest_);
        delete largest_;
        largest_ = nullptr;
    }
    if (!node_.isDirectory()) return;
    const std::vector<DiskNode> items = Texts::largestItems(node_);
    if (items.empty()) return;
    largest_ = new QWidget(body_->widget());
    largest_->setObjectName(QStringLiteral("quickLook.largest"));
    largest_->setAttribute(Qt::WA_StyledBackground);
    largest_->setStyleSheet(QStringLiteral("#quickLook\\.largest { background: rgba(255,255,255,10); border-radius: 10px; }"));
    auto* column = new QVBoxLayout(largest_);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    column->addWidget(plainLabel(QStringLiteral("Largest inside"), textFont(TextStyle::caption, QFont::Bold),
                                 ThemeColors::textSecondary(), largest_));
    for (const DiskNode& child : items) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        const QColor color = TreemapPalette::color(child);
        auto* icon = new QLabel(largest_);
        icon->setPixmap(Symbols::pixmap(nodeSymbol(child, true), 14, color, devicePixelRatioF()));
        icon->setFixedWidth(16);
        row->addWidget(icon);
        // One line that loses its middle when the name is wider than the
        // row leaves it, so the bar and the size stay in the sheet.
        auto* name = new MiddleElidedLabel(QString(), largest_);
        name->setFont(textFont(TextStyle::callout));
        setTextColor(name, ThemeColors::textPrimary());
        name->setFullText(displayText(child.name()));
        name->setObjectName(QStringLiteral("largest.name"));
        row->addWidget(name, 1);
        row->addSpacing(8);
        auto* bar = new QProgressBar(largest_);
        bar->setFixedWidth(70);
        bar->setRange(0, 1000);
        bar->setValue(static_cast<int>(Texts::shareOf(child, node_) * 1000));
        bar->setTextVisible(false);
        row->addWidget(bar);
        QLabel* size = plainLabel(displayText(ByteFormatter::format(child.size())), textFont(TextStyle::callout),
                                  ThemeColors::textSecondary(), largest_);
        size->setMinimumWidth(70);
        size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(size);
        column->addLayout(row);
    }
    bodyColumn_->insertWidget(bodyColumn_->indexOf(grid_) + 1, largest_);
}

QStringList QuickLookPreviewSheet::largestNames() const
{
    QStringList names;
    if (!largest_) return names;
    for (auto* label : largest_->findChildren<MiddleElidedLabel*>(QStringLiteral("largest.name")))
        names << label->fullText();
    return names;
}

void QuickLookPreviewSheet::refreshBar()
{
    primary_->setText(Texts::primaryOpenTitle(node_, apps_));
    primary_->setIcon(Symbols::icon(Texts::primaryOpenSymbol(node_, apps_)));
    openWith_->setVisible(apps_.size() >= 2);
    // A primary button that reveals is "Show in Files" already.
    reveal_->setVisible(Texts::primaryOpens(node_, apps_));
    QMenu* menu = openWith_->menu();
    menu->clear();
    for (const OpeningApp& app : apps_) {
        QAction* item = menu->addAction(AppIconView::iconForName(app.icon()), withoutMnemonics(Texts::openWithTitle(app)));
        connect(item, &QAction::triggered, this, [this, app] { openItem(app); });
    }

    const bool copied = acknowledged_ == Texts::Acknowledgement::copied;
    copy_->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy Path"));
    copy_->setIcon(Symbols::icon(copied ? "checkmark.circle.fill" : "doc.on.doc"));
    copy_->setAccessibleName(copied ? QStringLiteral("Path copied") : QStringLiteral("Copy Path"));
    copy_->setToolTip(copied ? QStringLiteral("Path copied to the clipboard") : QStringLiteral("Copy this item's full path"));
    copy_->setStyleSheet(copied ? QStringLiteral("QPushButton { color: white; background: %1; border-radius: 10px; padding: 3px 8px; }")
                                      .arg(ThemeColors::styleSheetColor(ThemeColors::success()))
                                : QString());
    refreshStaging();
}

void QuickLookPreviewSheet::refreshStaging()
{
    const FinderStagingState state = actions_.stagingState ? actions_.stagingState() : FinderStagingState::notStaged();
    const Texts::CollectorToggle toggle = Texts::collectorToggle(state, acknowledged_, node_.isSIPProtected());
    collectorButton_->setVisible(!toggle.isLabel);
    collectorLabel_->setVisible(toggle.isLabel);
    if (toggle.isLabel) {
        collectorLabel_->setText(toggle.title);
        setPlainToolTip(collectorLabel_, toggle.toolTip);
        return;
    }
    collectorButton_->setText(toggle.title);
    collectorButton_->setIcon(Symbols::icon(toggle.symbol));
    collectorButton_->setEnabled(toggle.isEnabled);
    setPlainToolTip(collectorButton_, toggle.toolTip);
    collectorButton_->setStyleSheet(
        toggle.isAcknowledged
            ? QStringLiteral("QPushButton { color: white; background: %1; border-radius: 10px; padding: 3px 8px; }")
                  .arg(ThemeColors::styleSheetColor(ThemeColors::success()))
            : QString());
}

void QuickLookPreviewSheet::acknowledge(Texts::Acknowledgement kind)
{
    acknowledged_ = kind;
    const std::uint64_t generation = ++acknowledgement_;
    refreshBar();
    // A later acknowledgement restarts the wait; this reset then does nothing.
    services_.scheduler->schedule(1600ms, [guard = QPointer<QuickLookPreviewSheet>(this), generation] {
        if (!guard || guard->acknowledgement_ != generation) return;
        guard->acknowledged_.reset();
        guard->refreshBar();
    });
}

void QuickLookPreviewSheet::primaryOpen()
{
    if (Texts::primaryOpens(node_, apps_))
        openItem(std::nullopt);
    else
        revealItem();
}

void QuickLookPreviewSheet::openItem(const std::optional<OpeningApp>& app)
{
    if (!services_.opening.open) return;
    settle(services_.opening.open(node_, app));
}

void QuickLookPreviewSheet::revealItem()
{
    if (!services_.opening.reveal) return;
    // The file manager, or the desktop's opener, may take a moment to say
    // how it went: the sheet does not wait for it.
    settle(platform::inBackground<FileOpeningOutcome>(
        [reveal = services_.opening.reveal, node = node_](const platform::IsCancelled&) { return reveal(node); }));
}

void QuickLookPreviewSheet::settle(QFuture<FileOpeningOutcome> outcome)
{
    QPointer<QuickLookPreviewSheet> guard(this);
    const std::string id(node_.id());
    outcome.then(QCoreApplication::instance(), [guard, id](FileOpeningOutcome outcome) {
        // A result for another item, or after the sheet went, is dropped.
        if (!guard || guard->node_.id() != id) return;
        if (outcome.kind == FileOpeningOutcome::Kind::opened) {
            if (guard->actions_.close) guard->actions_.close();
            return;
        }
        guard->outcome_ = std::move(outcome);
        guard->stageRefusal_.reset();
        guard->refreshBanner();
    });
}

// Our own preview over the sheet: an image, the start of a text file, or
// the icon, name and kind. It opens at once with the icon, name and kind
// and a spinner while a worker reads the file; what it read replaces them.
// Space or Escape closes it.
void QuickLookPreviewSheet::showSystemPreview()
{
    closeSystemPreview();
    previewPath_ = std::string(node_.path());
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("quickLook.systemPreview"));
    // Named after the item, as a desktop's previewer names its window.
    dialog->setWindowTitle(displayText(node_.name()));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    ScreenFit::keepInside(*dialog);
    auto* column = new QVBoxLayout(dialog);
    auto* placeholder = new QWidget(dialog);
    placeholder->setObjectName(QStringLiteral("preview.placeholder"));
    auto* rows = new QVBoxLayout(placeholder);
    rows->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(placeholder);
    icon->setObjectName(QStringLiteral("preview.icon"));
    if (!icon_.isNull())
        icon->setPixmap(QPixmap::fromImage(icon_.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    rows->addWidget(icon, 0, Qt::AlignHCenter);
    // One line across the window that loses its middle when the name is
    // wider, the whole name in its tooltip.
    auto* name = new MiddleElidedLabel(QString(), placeholder);
    name->setObjectName(QStringLiteral("preview.name"));
    name->setFont(textFont(TextStyle::headline, QFont::DemiBold));
    setTextColor(name, ThemeColors::textPrimary());
    name->setAlignment(Qt::AlignHCenter);
    name->setFullText(displayText(node_.name()));
    rows->addWidget(name);
    rows->addWidget(plainLabel(Texts::kindText(node_),
                               textFont(TextStyle::body), ThemeColors::textSecondary(), placeholder),
                    0, Qt::AlignHCenter);
    auto* spinner = new ActivitySpinner(placeholder, 16);
    spinner->setObjectName(QStringLiteral("preview.loading"));
    rows->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addWidget(placeholder);
    // Room around the icon and its two lines, as a previewer's window
    // has: a short name would otherwise make a window narrower than its
    // own title bar's buttons.
    dialog->setMinimumSize(360, 260);
    auto* space = new SpaceCloses([this] { closeSystemPreview(); }, dialog);
    space->setObjectName(QStringLiteral("preview.spaceCloses"));
    dialog->installEventFilter(space);
    for (QWidget* child : dialog->findChildren<QWidget*>()) child->installEventFilter(space);
    connect(dialog, &QDialog::finished, this, [this] { previewPath_.reset(); });
    WindowTitles::fitTitle(*dialog);
    systemPreview_ = dialog;
    dialog->open();

    previewStop_ = std::stop_source();
    const std::uint64_t request = ++previewRequest_;
    auto reply = platform::replyOnMain(this, [this, request](PreviewContent content) {
        // Only the preview it was read for takes it: one closed since, or
        // opened anew, drops it.
        if (request == previewRequest_ && systemPreview_) showPreviewContent(content.image, content.text);
    });
    QThreadPool::globalInstance()->start([path = *previewPath_,
                                          namedAsPicture = classifyFileKind(node_.name()) == FileKind::image,
                                          stop = previewStop_.get_token(), reply = std::move(reply)]() mutable {
        reply(readPreview(path, namedAsPicture, stop));
    });
}

void QuickLookPreviewSheet::showPreviewContent(const QImage& image, const std::optional<QString>& text)
{
    QDialog* dialog = systemPreview_;
    QWidget* placeholder = dialog->findChild<QWidget*>(QStringLiteral("preview.placeholder"));
    QWidget* content = nullptr;
    if (!image.isNull()) {
        auto* picture = new WholePicture(image, dialog);
        picture->setObjectName(QStringLiteral("preview.image"));
        picture->setAccessibleName(QStringLiteral("Picture of ") + displayText(node_.name()));
        content = picture;
    } else if (text) {
        auto* edit = new QPlainTextEdit(dialog);
        edit->setObjectName(QStringLiteral("preview.text"));
        edit->setAccessibleName(QStringLiteral("Text of ") + displayText(node_.name()));
        edit->setReadOnly(true);
        QFont mono = textFont(TextStyle::body);
        mono.setFamilies({QStringLiteral("monospace")});
        mono.setStyleHint(QFont::Monospace);
        edit->setFont(mono);
        edit->setPlainText(*text);
        content = edit;
    }
    if (!content) {
        // Nothing to show but what is there: the spinner goes.
        delete dialog->findChild<QWidget*>(QStringLiteral("preview.loading"));
        return;
    }
    // The window grows around what it shows, keeping its centre.
    const QPoint centre = dialog->geometry().center();
    delete placeholder;
    dialog->layout()->addWidget(content);
    content->installEventFilter(dialog->findChild<QObject*>(QStringLiteral("preview.spaceCloses")));
    dialog->setMinimumSize(0, 0);
    WindowTitles::fitTitle(*dialog);
    if (text) {
        dialog->resize(720, 520);
    } else {
        // The whole picture at its size, scaled down within the screen's
        // room where it is larger: asked for as the window's size (not its
        // layout's guess, which a window manager may cut to a corner).
        const QMargins margins = dialog->layout()->contentsMargins();
        const QSize room = ScreenFit::roomFor(*dialog).shrunkBy(margins);
        QSize wanted = image.size();
        if (wanted.width() > room.width() || wanted.height() > room.height())
            wanted = wanted.scaled(room, Qt::KeepAspectRatio);
        dialog->resize(wanted.grownBy(margins).expandedTo(dialog->minimumSizeHint()));
    }
    // Where it was, as far as the screen lets it be: a window grown about
    // its centre may reach past the screen's top (its title bar out of
    // reach) or its sides.
    QRect placed = dialog->geometry();
    placed.moveCenter(centre);
    const QMargins frame = ScreenFit::reportedFrame(*dialog).isNull() ? ScreenFit::knownFrame()
                                                                      : ScreenFit::reportedFrame(*dialog);
    dialog->setGeometry(ScreenFit::inside(placed, frame, ScreenFit::availableFor(*dialog)));
}

void QuickLookPreviewSheet::closeSystemPreview()
{
    // What is still being read for it is no longer wanted.
    previewStop_.request_stop();
    ++previewRequest_;
    if (systemPreview_) systemPreview_->close();
    systemPreview_ = nullptr;
    previewPath_.reset();
}

}  // namespace brackwyn

#include "moc_QuickLookPreviewSheet.cpp"
