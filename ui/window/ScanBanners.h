#pragma once

// The three small views the canvas column stacks above the chart:
//
// - ScanProgressHeader: the scan progress card for the session's running
//   scan, with a note that says what the map on screen is. The collapse
//   flag and both actions belong to the window; the header hands them on.
// - NeedsScanBanner: "a scan is needed" or "the map may be out of date",
//   raised by the session, with "Not Now" and "Scan Now".
// - UnreadableBannerContainer: the unreadable-folders banner, shown while
//   the displayed map skipped folders for lack of permission (the
//   permission then reads as denied), until it is dismissed for the run.
//
// None holds state of its own: each re-reads the session or the explorer
// whenever one of the properties it reads changes. The two banners hide
// themselves while their condition does not hold.

#include "scan/engine/ScanTypes.h"
#include "session/SessionTypes.h"
#include "ui/sheets/ScanProgressView.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace brackwyn {

class ExplorerViewModel;
class LineLimitedLabel;
class ScanSession;
class UnreadableFoldersBanner;

class ScanProgressHeader : public QWidget {
    Q_OBJECT
public:
    ScanProgressHeader(ScanSession& session, bool isCollapsed, std::function<void()> onToggle,
                       std::function<void()> onCancel, QWidget* parent = nullptr,
                       ScanProgressView::Environment environment = {});

    bool isCollapsed() const { return isCollapsed_; }
    void setIsCollapsed(bool value);
    ScanProgressView* card() const { return card_; }

    // The note under the card: stalled, else nothing with no scan running,
    // else what the current target's state says (`current` null: no state).
    static std::optional<QString> note(bool isStalled, const std::vector<ScanTarget>& runningTargets,
                                       const TargetState* current);
    static QString stalledNote();
    static QString rescanningNote();
    static QString previewNote();

private:
    void refresh();

    ScanSession& session_;
    bool isCollapsed_;
    std::function<void()> onToggle_;
    std::function<void()> onCancel_;
    ScanProgressView* card_;
};

class NeedsScanBanner : public QWidget {
    Q_OBJECT
public:
    NeedsScanBanner(ScanSession& session, std::function<void(const ScanTarget&)> onScan, QWidget* parent = nullptr);

    // What the banner says, when it shows.
    struct Content {
        ScanTarget target;
        QString title;
        std::optional<QString> reason;
    };
    static std::optional<Content> content(const ScanSession& session);

    // Whether the condition holds (the banner hides itself otherwise).
    bool isPresent() const { return content_.has_value(); }
    const std::optional<Content>& shownContent() const { return content_; }
    QLabel* titleLabel() const { return title_; }
    LineLimitedLabel* reasonLabel() const { return reason_; }
    QPushButton* notNowButton() const { return notNow_; }
    QPushButton* scanNowButton() const { return scanNow_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    ScanSession& session_;
    std::function<void(const ScanTarget&)> onScan_;
    std::optional<Content> content_;
    QLabel* title_;
    LineLimitedLabel* reason_;
    QPushButton* notNow_;
    QPushButton* scanNow_;
};

class UnreadableBannerContainer : public QWidget {
    Q_OBJECT
public:
    // `showFolders` presents the list of the folders; empty: the
    // explorer's sheet of them.
    explicit UnreadableBannerContainer(ExplorerViewModel& explorer, QWidget* parent = nullptr,
                                       std::function<void()> showFolders = {});

    // What the banner is given while its condition holds.
    struct BannerInputs {
        std::int64_t count = 0;
        std::function<void()> onShowFolders;
        std::function<void()> onDismiss;
    };
    std::optional<BannerInputs> bannerInputs() const;
    // The banner; hidden with the container while the condition fails.
    UnreadableFoldersBanner* banner() const { return banner_; }

private:
    void refresh();

    ExplorerViewModel& explorer_;
    std::function<void()> showFolders_;
    UnreadableFoldersBanner* banner_;
};

}  // namespace brackwyn
