#pragma once

// The waiting view for work whose end cannot be predicted: the ring loader,
// a title, an optional detail line, a light-hearted status line (a quip)
// that changes every few seconds, and the time waited so far. Its pieces
// serve alone too: the quip lists, a bare rotating quip text and the
// elapsed-time label. Timers run only while the view is shown.

#include "platform/Clock.h"
#include "ui/kit/ViewTask.h"

#include <QLabel>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QVariantAnimation;

namespace brackwyn {

class BrackwynLoader;
class LineLimitedLabel;

// Fixed lists of quips, one per kind of wait, shown verbatim.
namespace LoadingQuips {
const QStringList& search();
const QStringList& indexing();
const QStringList& restore();
const QStringList& layout();
const QStringList& bigFolder();
const QStringList& highlights();
const QStringList& sunburst();
}  // namespace LoadingQuips

// Nothing below 3 seconds, "N s so far" below a minute, then
// "M min S s so far".
QString elapsedText(std::int64_t seconds);

// Counts the whole seconds since `since`, ticking once a second while shown.
class ElapsedLabel : public QLabel {
    Q_OBJECT
public:
    ElapsedLabel(platform::Clock::Monotonic since, const QFont& font, platform::Scheduler* scheduler = nullptr,
                 QWidget* parent = nullptr);
    platform::Clock::Monotonic since() const { return since_; }
    bool isTicking() const { return tick_.isPending(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    platform::Clock::Monotonic since_;
    ViewTask tick_;
};

// A line of text that changes with a transition: the new text pushed in
// from the bottom while fading in, or only faded.
class QuipLine : public QWidget {
    Q_OBJECT
public:
    enum class Transition { pushFromBottom, fade };
    explicit QuipLine(QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    // Shows `text`; with an animation (nullptr: at once) of the transition.
    void showText(const QString& text, Transition transition, QVariantAnimation* animation);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QString previous_;
    Transition transition_ = Transition::fade;
    double progress_ = 1;
};

// Cycles through quips from the first one, fading between them.
class RotatingQuipText : public QuipLine {
    Q_OBJECT
public:
    RotatingQuipText(QStringList quips, std::chrono::milliseconds interval, platform::Scheduler* scheduler = nullptr,
                     QWidget* parent = nullptr);
    int index() const { return index_; }
    bool isRotating() const { return next_.isPending(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void scheduleNext();

    QStringList quips_;
    std::chrono::milliseconds interval_;
    int index_ = 0;
    ViewTask next_;
    QVariantAnimation* fade_;
};

// Where the view's time and chance come from; tests give their own.
struct LoadingStatusEnvironment {
    platform::Scheduler* scheduler = nullptr;
    // A uniformly random integer from 0 to bound − 1.
    std::function<int(int bound)> random;
    const platform::Clock* loaderClock = &platform::Clock::system();
};

class LoadingStatusView : public QWidget {
    Q_OBJECT
public:
    enum class Style { regular, compact };

    struct Options {
        QString title;
        std::optional<QString> detail;
        QStringList quips;
        double loaderSize = 96;
        std::string systemImage;
        std::chrono::milliseconds interval{2800};
        Style style = Style::regular;
    };

    using Environment = LoadingStatusEnvironment;

    LoadingStatusView(Options options, QWidget* parent = nullptr, Environment environment = {});

    const Options& options() const { return options_; }
    // A new title draws a new random quip; the elapsed time goes on.
    void setTitle(const QString& title);
    int quipIndex() const { return quipIndex_; }
    // The quip shown; empty without quips.
    QString shownQuip() const;
    bool hasQuipLine() const;
    bool isRotating() const { return rotation_.isPending(); }
    BrackwynLoader* loader() const { return loader_; }
    QLabel* titleLabel() const { return title_; }
    LineLimitedLabel* detailLabel() const { return detail_; }
    ElapsedLabel* elapsedLabel() const { return elapsed_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void drawRandomQuip();
    void scheduleRotation();
    void updateAccessibleName();

    Options options_;
    Environment environment_;
    int quipIndex_ = 0;
    BrackwynLoader* loader_;
    QLabel* title_;
    LineLimitedLabel* detail_;
    QuipLine* quip_;
    ElapsedLabel* elapsed_;
    ViewTask rotation_;
    QVariantAnimation* push_;
    QVariantAnimation* fade_;
};

}  // namespace brackwyn
