#pragma once

// What stands in for the map, or lies over it, while what the canvas should
// show is not ready: the placeholder while the saved map opens at launch,
// the overlay for the state of the folder being loaded (a loader that shows
// only after 0.18 s, a loader for slow folders, an empty-folder message, a
// not-scanned-yet message with "Refresh"), a wrapper that shows its content
// only after a delay, and the thin progress bar of a filter that runs for
// longer than a quarter of a second.

#include "model/FolderLoadState.h"
#include "platform/Clock.h"
#include "ui/kit/LoadingStatusView.h"
#include "ui/kit/ViewTask.h"

#include <QEasingCurve>
#include <QWidget>

#include <chrono>
#include <functional>

class QGraphicsOpacityEffect;
class QProgressBar;
class QVariantAnimation;

namespace brackwyn {

class OpeningSavedScanView : public LoadingStatusView {
    Q_OBJECT
public:
    explicit OpeningSavedScanView(QWidget* parent = nullptr, Environment environment = {});
};

// Shows `content` after `delay`, fading it in, and keeps it from then on.
class DelayedAppearance : public QWidget {
    Q_OBJECT
public:
    DelayedAppearance(std::chrono::milliseconds delay, std::function<QWidget*(QWidget* parent)> content,
                      QWidget* parent = nullptr, platform::Scheduler* scheduler = nullptr);
    bool isContentVisible() const { return content_ != nullptr; }
    QWidget* content() const { return content_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::chrono::milliseconds delay_;
    std::function<QWidget*(QWidget*)> makeContent_;
    QWidget* content_ = nullptr;
    ViewTask task_;
};

class FolderLoadOverlay : public QWidget {
    Q_OBJECT
public:
    FolderLoadOverlay(FolderLoadState state, const QString& folderName, std::function<void()> onRefresh,
                      QWidget* parent = nullptr, LoadingStatusView::Environment environment = {});

    FolderLoadState state() const { return state_; }
    const QString& folderName() const { return folderName_; }
    void setState(FolderLoadState state, const QString& folderName);
    // What the overlay shows now; null for nothing.
    QWidget* shown() const { return shown_; }

    // The texts, with the folder's name between typographic quotes.
    static QString loadingTitle(const QString& folderName);
    static QString slowTitle(const QString& folderName);
    static QString emptyDescription(const QString& folderName);
    static QString notScannedDescription(const QString& folderName);

private:
    void rebuild();

    FolderLoadState state_;
    QString folderName_;
    std::function<void()> onRefresh_;
    LoadingStatusView::Environment environment_;
    QWidget* shown_ = nullptr;
};

// The bar is shown 0.25 s after a filter became active, if it still is,
// and hidden as soon as it ends; it never takes a click.
class FilterProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit FilterProgressBar(QWidget* parent = nullptr, platform::Scheduler* scheduler = nullptr);
    bool isActive() const { return active_; }
    void setActive(bool active);
    bool isShown() const { return shown_; }
    // The indeterminate animation runs only while the bar is shown.
    bool isAnimating() const;

private:
    void setShown(bool shown, double seconds, QEasingCurve::Type curve);

    bool active_ = false;
    bool shown_ = false;
    QProgressBar* bar_;
    QGraphicsOpacityEffect* opacity_;
    QVariantAnimation* fade_;
    ViewTask task_;
};

}  // namespace brackwyn
