#pragma once

// The storage card at the top of the sidebar: the volume and the scan
// control, how much of it is used (a large figure) and how full it is (a
// badge), the space that is neither used nor free (blocks reserved for the
// administrator; files only in the cloud where a source has them) with the
// Free Up entry, the usage bar by file kind, and one highlight toggle per
// kind.
//
// A pure view: its host hands it values and callbacks on every change; the
// card keeps only the hovered kind it shares between the bar and the
// toggle rows, and its entrance. The rows fade and rise one after another
// on the scheduler's clock; under Reduce Motion they are there at once.
//
// Used, free and reserved are `df`'s figures: used is all blocks minus the
// free ones, free is what this person can still write, and the reserve
// (ext4 keeps 5 % by default) has a note of its own. Linux has no cloud
// placeholders, so that part of the note is built for the values the card
// is given but never shown here.
//
// The header's scan control is a slot: full and icon-only alternatives
// that the scan controls fill; without them it stays empty.
//
// A volume that stands for several disks (this computer over a separate
// home disk and a data disk) has no one fullness and no one free figure:
// a sum would say "plenty of space" while the home's disk is full. The
// card then gives the used space of all of them ("on 3 disks") and lists
// each disk on a row of its own, the home's disk first, with its own
// fullness and free space; there is no badge of the sum.

#include "model/FileKind.h"
#include "model/ScanPhase.h"
#include "model/Volume.h"
#include "ui/kit/CircleIconButton.h"
#include "ui/sidebar/SidebarMotion.h"

#include <QAbstractButton>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;

namespace brackwyn {

class AdaptiveChoice;
class FileKindToggle;
class StorageUsageBar;

// The used figure: "<size> used" over "of <total> · <available> free". A
// changed figure is set at once and fades in briefly.
class StorageHeroFigure : public QWidget {
    Q_OBJECT
public:
    explicit StorageHeroFigure(platform::Scheduler* scheduler, QWidget* parent = nullptr);
    void setVolume(const Volume& volume);
    std::int64_t displayedBytes() const { return displayedBytes_; }
    QString usedText() const;
    QString detailText() const;
    static std::string detailLine(const Volume& volume);
    static std::string accessibilityLabel(const Volume& volume);
    double figureOpacity() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Volume volume_;
    std::int64_t displayedBytes_ = 0;
    FrameTicker ticker_;
    SpringValue fade_{1};
};

// "NN% full" in a capsule of the level's colour.
class StorageFullnessBadge : public QWidget {
    Q_OBJECT
public:
    struct Level {
        std::string_view symbol;
        QColor color;
        QString tooltip;
    };
    static Level level(double fraction);
    static QString text(double fraction);

    explicit StorageFullnessBadge(QWidget* parent = nullptr);
    void setFraction(double fraction);
    double fraction() const { return fraction_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_ = 0;
};

// The entry to the Free Up review: a small capsule button.
class FreeUpButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Values {
        std::int64_t bytes = 0;
        bool isPreparing = false;
        bool isReady = false;
        friend bool operator==(const Values&, const Values&) = default;
    };
    static QString title(const Values& values);
    static std::string_view symbol(const Values& values);
    static QString tooltip(const Values& values);
    static QString accessibilityLabel(const Values& values);

    FreeUpButton(platform::Scheduler* scheduler, QWidget* parent = nullptr);
    void setValues(Values values);
    const Values& values() const { return values_; }
    double hoverAmount() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Values values_;
    FrameTicker ticker_;
    SpringValue hover_;
};

class StorageSummaryView : public QWidget {
    Q_OBJECT
public:
    using Breakdown = std::map<FileKind, std::int64_t>;

    // One disk's row where the volume shown stands for several.
    struct DiskRow {
        QString name;
        QString fullness;  // "93% full"
        QString detail;    // "Home · 1.49 GB free of 50 GB"
        double fraction = 0;
        friend bool operator==(const DiskRow&, const DiskRow&) = default;
    };
    // The rows of `volume`'s disks, the home's disk first, then the others
    // in the volume's order; none for a volume of one disk.
    static std::vector<DiskRow> diskRows(const std::optional<Volume>& volume);

    struct Inputs {
        std::optional<Volume> volume;
        Breakdown breakdown;
        std::set<FileKind> highlightedKinds;
        ScanPhase scanPhase;
        std::int64_t datalessCount = 0;
        std::function<void(FileKind)> onToggleKind;
        std::function<void()> onScan;
        std::function<void()> onCancelScan;
        std::int64_t freeUpBytes = 0;
        bool isPreparingFreeUp = false;
        bool isFreeUpReady = false;
        // Absent: no Free Up button.
        std::function<void()> onFreeUp;
    };

    static std::int64_t scannedTotal(const Breakdown& breakdown);
    // How full the volume is for the person, as `df` reckons it.
    static double fillFraction(const std::optional<Volume>& volume);
    // "12 GB reserved for the administrator" (short: "12 GB reserved"),
    // then the cloud count; empty when both are below 1.
    static std::string spaceNote(std::int64_t reservedBytes, std::int64_t datalessCount, bool shortWording);
    static QString spaceNoteTooltip(std::int64_t reservedBytes);
    static bool showsNoteRow(const Inputs& inputs);
    // The reserve the note speaks of: the volume's, none where it sums
    // several disks.
    static std::int64_t shownReserve(const std::optional<Volume>& volume);
    static QString volumeTitle(const std::optional<Volume>& volume);

    // `scheduler` may be null: Qt timers on the system clock.
    explicit StorageSummaryView(platform::Scheduler* scheduler = nullptr, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }

    // The slot of the scan control: its full and its icon-only form.
    void setScanControl(QWidget* full, QWidget* iconOnly);
    AdaptiveChoice* scanControlSlot() const { return scanControl_; }

    std::optional<FileKind> hoveredKind() const { return hoveredKind_; }
    void setHoveredKind(std::optional<FileKind> kind);

    // A pane too low for the kinds' rows beside the locations folds them
    // away behind a button at the end of the usage bar, which opens them
    // again (`kindsButtonClicked`).
    void setKindsFold(Fold fold);
    Fold kindsFold() const { return kindsButton_->fold(); }
    // What the rows take of the card's height while they show.
    int kindsHeight() const;
    FoldButton* kindsButton() const { return kindsButton_; }
    // On a lower pane still the card's margins close up and its fullness
    // badge moves up beside the volume's name (in place of the drive's
    // symbol), so that the figures take one line less.
    static constexpr int usualMargin = 14;
    static constexpr int lowMargin = 10;
    void setLowPane(bool low);
    bool isLowPane() const { return lowPane_; }
    // What that saves of the card's height at `width`, however the card
    // stands now.
    int lowPaneSaving(int width) const;

    // --- parts tests look at ---------------------------------------------------
    QLabel* volumeLabel() const { return volumeName_; }
    QWidget* figureRow() const;
    StorageHeroFigure* heroFigure() const { return hero_; }
    // The list of disks and its rows as shown (hidden for one disk).
    QWidget* diskList() const { return diskList_; }
    const std::vector<DiskRow>& shownDiskRows() const { return shownDiskRows_; }
    StorageFullnessBadge* badge() const { return badge_; }
    AdaptiveChoice* noteRow() const { return noteRow_; }
    // The note's text and the Free Up button of the alternative shown.
    QString shownNote() const;
    FreeUpButton* shownFreeUpButton() const;
    StorageUsageBar* usageBar() const { return bar_; }
    FileKindToggle* toggle(FileKind kind) const { return toggles_[static_cast<std::size_t>(kind)]; }
    // A toggle row's entrance now: its opacity and how far it is moved down.
    double rowOpacity(FileKind kind) const;
    double rowOffset(FileKind kind) const;
    bool hasAppeared() const { return hasAppeared_; }

signals:
    void kindsButtonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct NoteAlternative {
        QWidget* root = nullptr;
        QWidget* note = nullptr;
        QLabel* noteText = nullptr;
        FreeUpButton* button = nullptr;
        bool shortWording = false;
    };
    void build();
    void refresh();
    void refreshToggles();
    void refreshDisks();
    bool showsBadge() const;
    void fitScanControl();
    void placeRows();
    bool isMoving() const;

    platform::Scheduler* scheduler_;
    Inputs inputs_;
    std::optional<FileKind> hoveredKind_;
    bool hasAppeared_ = false;

    QLabel* driveSymbol_ = nullptr;
    QLabel* volumeName_ = nullptr;
    AdaptiveChoice* scanControl_ = nullptr;
    AdaptiveChoice* figure_ = nullptr;
    StorageHeroFigure* hero_ = nullptr;
    StorageFullnessBadge* badge_ = nullptr;
    QWidget* diskList_ = nullptr;
    std::vector<DiskRow> shownDiskRows_;
    AdaptiveChoice* noteRow_ = nullptr;
    std::array<NoteAlternative, 3> notes_;
    StorageUsageBar* bar_ = nullptr;
    FoldButton* kindsButton_ = nullptr;
    StorageFullnessBadge* headerBadge_ = nullptr;
    bool lowPane_ = false;
    QWidget* rows_ = nullptr;
    std::array<FileKindToggle*, 6> toggles_{};
    std::array<QWidget*, 6> rowSlots_{};
    FrameTicker ticker_;
    std::array<SpringValue, 6> entrance_;
};

}  // namespace brackwyn
