#pragma once

// The Collector's title row: "Collector" with its symbol, one status line
// (the running staging request's progress, else the Collector's latest
// notice, else how many items are staged), "Cancel Staging" while a
// request runs, and the round button that hides the drawer. The words and
// the choice of status are pure functions (`CollectorHeaderText`), tested
// as tables; the widgets only show what they return.
//
// A new status form, a new notice (a notice is new by its identifier, so
// the same words posted twice still replace each other) and a changed
// count cross-fade; Reduce Motion shows each at once.

#include "collector/CollectorNotice.h"
#include "collector/CollectorViewModel.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace brackwyn {

class BrackwynLoader;
class CircleIconButton;
class LineLimitedLabel;

namespace CollectorHeaderText {

using StagingProgress = CollectorViewModel::StagingProgress;

enum class StatusForm { progress, notice, count };
StatusForm statusForm(const std::optional<CollectorNotice>& notice, const std::optional<StagingProgress>& progress);

// "Nothing staged yet", "1 item staged", "5 items staged".
QString countText(std::int64_t itemCount);
// "Adding 1,000 items… 25 %" (the share cut toward zero), or "Preparing
// items…" while the request's worker has not reported its total.
QString progressText(const StagingProgress& progress);
// completed ÷ total, 0 while the total is unknown.
double progressFraction(const StagingProgress& progress);
// "Hide Collector (Ctrl+Alt+C)": the menu command's shortcut in this
// desktop's key text.
QString closeToolTip();

}  // namespace CollectorHeaderText

// The progress line: a 90-pixel bar and its text, or a small spinner and
// "Preparing items…".
class CollectorStagingProgressView : public QWidget {
    Q_OBJECT
public:
    explicit CollectorStagingProgressView(QWidget* parent = nullptr);
    void setProgress(const CollectorViewModel::StagingProgress& progress);
    const CollectorViewModel::StagingProgress& progress() const { return progress_; }
    QString text() const;
    bool isPreparing() const { return progress_.total <= 0; }

private:
    CollectorViewModel::StagingProgress progress_;
    QWidget* bar_ = nullptr;
    BrackwynLoader* spinner_ = nullptr;
    LineLimitedLabel* label_ = nullptr;
};

class CollectorHeader : public QWidget {
    Q_OBJECT
public:
    CollectorHeader(std::function<void()> onClose, std::function<void()> onCancelStaging, QWidget* parent = nullptr);

    void setState(std::int64_t itemCount, const std::optional<CollectorNotice>& notice,
                  const std::optional<CollectorViewModel::StagingProgress>& progress);

    CollectorHeaderText::StatusForm statusForm() const { return form_; }
    // The status text on screen now.
    QString statusText() const;
    QPushButton* cancelButton() const { return cancel_; }
    CircleIconButton* closeButton() const { return close_; }
    CollectorStagingProgressView* progressView() const { return progressView_; }
    QLabel* countTitle() const { return title_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fadeIn(QWidget* widget);
    void fitTitle();

    std::function<void()> onClose_;
    std::function<void()> onCancelStaging_;
    CollectorHeaderText::StatusForm form_ = CollectorHeaderText::StatusForm::count;
    std::int64_t itemCount_ = -1;
    std::optional<QUuid> noticeID_;
    QLabel* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    QStackedWidget* status_ = nullptr;
    CollectorStagingProgressView* progressView_ = nullptr;
    QWidget* noticeRow_ = nullptr;
    QLabel* noticeSymbol_ = nullptr;
    LineLimitedLabel* noticeLabel_ = nullptr;
    LineLimitedLabel* countLabel_ = nullptr;
    QPushButton* cancel_ = nullptr;
    CircleIconButton* close_ = nullptr;
};

}  // namespace brackwyn
