#pragma once

// The Quick Look sheet: one item of the scan with its icon (a thumbnail
// when one can be had), name, size, kind and safety pill, the outcome of a
// failed open or reveal, a grid of details, a folder's largest children,
// and a bar of actions. It loads the item's opening applications, type and
// icon when built, its detail records through the details pump, and its
// thumbnail on a worker: from the desktop's thumbnail cache when a stamp
// matches the file, else by decoding an image file at a reduced size. A
// thumbnail or an open result that comes back for another item, or after
// the sheet has gone, is dropped.
//
// Opening and revealing go through the item-opening service; everything
// else through QuickLookActions, which the window fills for the item. What
// did not simply succeed (an open, a reveal, an item the Collector would
// not take) is said beside the action bar, where the press was, however
// far the details were scrolled. A file no application opens offers "Show
// in Files" once, as its primary button.

#include "collector/FinderStagingState.h"
#include "model/DiskNode.h"
#include "platform/Clock.h"
#include "services/FileOpeningService.h"
#include "services/ItemDetails.h"
#include "ui/inspector/ItemDetailsPump.h"
#include "ui/inspector/QuickLookTexts.h"

#include <QDialog>
#include <QImage>
#include <QPointer>

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace brackwyn {

class MiddleElidedLabel;

struct QuickLookActions {
    std::function<void()> stage;
    std::function<void()> unstage;
    std::function<FinderStagingState()> stagingState;
    std::function<void()> showInfo;
    std::function<void()> askAdvisor;
    std::function<void()> copyPath;
    std::function<void()> close;
    // Why the Collector did not take the item, in its own words; nothing
    // when it did or would.
    std::function<std::optional<std::string>()> refusal;
};

// The file's picture for Quick Look, read on a worker: the cached
// thumbnail whose stamp matches, else the image itself scaled to fit
// `side` pixels; nothing for anything else. Only a regular file is read,
// never through a link, and a decode that would need more than the
// allocation limit is given up.
QImage quickLookThumbnail(const std::string& path, int side, const std::string& cacheHome);

class QuickLookPreviewSheet : public QDialog {
    Q_OBJECT
public:
    struct Services {
        FileOpeningService opening;
        // Empty: the real details reader.
        ItemDetailsPump::Reader reader;
        // The acknowledgements' timer; null: Qt timers.
        platform::Scheduler* scheduler = nullptr;
        const platform::Clock* clock = nullptr;
        // The Where row's home (the user database's, else the process's)
        // and the banner's (the user database's only).
        std::optional<std::string> gridHome;
        std::optional<std::string> bannerHome;
        // The thumbnail cache's base ($XDG_CACHE_HOME); empty: the running one.
        std::string thumbnailCacheHome;
    };

    QuickLookPreviewSheet(DiskNode node, std::optional<std::int64_t> volumeCapacity, QuickLookActions actions,
                          Services services, QWidget* parent = nullptr);
    ~QuickLookPreviewSheet() override;

    const DiskNode& node() const { return node_; }
    void setNode(DiskNode node);
    // The maps changed: details whose freed figure hard links elsewhere
    // decide are read again (NodeMetadataSection::rereadFreedFigure).
    void rereadFreedFigure();
    // The Collector changed: the toggle reads the staging state again.
    void refreshStaging();

    // State, for tests.
    const std::vector<OpeningApp>& apps() const { return apps_; }
    const std::optional<QString>& typeDescription() const { return typeDescription_; }
    const std::optional<FileOpeningOutcome>& outcome() const { return outcome_; }
    const std::optional<ItemDetails>& details() const { return details_; }
    const std::optional<std::string>& previewPath() const { return previewPath_; }
    bool hasThumbnail() const { return hasThumbnail_; }
    std::optional<QuickLookTexts::Acknowledgement> acknowledged() const { return acknowledged_; }
    const std::vector<QuickLookTexts::GridRow>& gridRows() const { return gridRows_; }
    QPushButton* primaryButton() const { return primary_; }
    QPushButton* previewButton() const { return preview_; }
    QToolButton* openWithButton() const { return openWith_; }
    QPushButton* revealButton() const { return reveal_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* collectorButton() const { return collectorButton_; }
    QLabel* collectorLabel() const { return collectorLabel_; }
    QLabel* bannerLabel() const { return banner_; }
    QLabel* pillLabel() const { return pill_; }
    QScrollArea* body() const { return body_; }
    QDialog* systemPreview() const { return systemPreview_; }
    QStringList largestNames() const;

    // The actions of the bar.
    void openItem(const std::optional<OpeningApp>& app);
    void revealItem();
    // An open's or a reveal's outcome: a success closes the sheet, anything
    // else shows in the banner.
    void settle(QFuture<FileOpeningOutcome> outcome);
    void showSystemPreview();
    void primaryOpen();

public slots:
    void reject() override;

private:
    void load();
    void requestThumbnail();
    void acknowledge(QuickLookTexts::Acknowledgement kind);
    void refreshHeader();
    void refreshBanner();
    void refreshGrid();
    void refreshLargest();
    void refreshBar();
    void closeSystemPreview();
    // What the worker read for the open preview, in place of its icon.
    void showPreviewContent(const QImage& image, const std::optional<QString>& text);

    DiskNode node_;
    std::optional<std::int64_t> volumeCapacity_;
    QuickLookActions actions_;
    Services services_;
    std::unique_ptr<platform::Scheduler> ownScheduler_;
    ItemDetailsPump pump_;

    std::vector<OpeningApp> apps_;
    QImage icon_;
    bool hasThumbnail_ = false;
    std::optional<QString> typeDescription_;
    std::optional<FileOpeningOutcome> outcome_;
    // The Collector's refusal of the last "Add to Collector", until an
    // open or a reveal tells something newer.
    std::optional<QString> stageRefusal_;
    std::optional<ItemDetails> details_;
    std::optional<std::string> previewPath_;
    std::optional<QuickLookTexts::Acknowledgement> acknowledged_;
    std::uint64_t acknowledgement_ = 0;
    std::vector<QuickLookTexts::GridRow> gridRows_;

    QScrollArea* body_ = nullptr;
    QLabel* iconLabel_ = nullptr;
    MiddleElidedLabel* name_ = nullptr;
    QLabel* size_ = nullptr;
    QLabel* type_ = nullptr;
    QLabel* pill_ = nullptr;
    QLabel* banner_ = nullptr;
    QWidget* grid_ = nullptr;
    QVBoxLayout* bodyColumn_ = nullptr;
    QWidget* largest_ = nullptr;
    QPushButton* primary_ = nullptr;
    QPushButton* preview_ = nullptr;
    QToolButton* openWith_ = nullptr;
    QPushButton* reveal_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* collectorButton_ = nullptr;
    QLabel* collectorLabel_ = nullptr;
    QPointer<QDialog> systemPreview_;
    // The preview's reading: stopped and outdated when the preview closes.
    std::stop_source previewStop_;
    std::uint64_t previewRequest_ = 0;
};

}  // namespace brackwyn
