#pragma once

// What the highlights panel shows when the displayed map has no highlight
// category and no highlight pass runs: why the list is empty (the saved map
// is still opening, a scan runs, there is no map yet, or nothing stood
// out), with a picture, a title and a message. No actions of its own.

#include <QWidget>

namespace brackwyn {

class ExplorerViewModel;

class HighlightsEmptyState : public QWidget {
    Q_OBJECT
public:
    enum class Phase { openingSavedScan, scanning, noScan, nothingFound };

    // The first that applies: the saved map is being restored; a scan of
    // the displayed target runs (another target's scan does not count);
    // the displayed target has a complete map; else no scan.
    static Phase phaseFor(bool isRestoringSavedMap, bool isScanningDisplayedTarget, bool hasCompleteMap);
    static Phase phaseFor(const ExplorerViewModel& explorer);
    static QString caseName(Phase phase);
    static QString title(Phase phase);
    static QString message(Phase phase);

    explicit HighlightsEmptyState(Phase phase, QWidget* parent = nullptr);
    Phase phase() const { return phase_; }
    void setPhase(Phase phase);
    // A low pane puts the picture away, so that the text shows.
    void setPictureShown(bool shown);
    // The height from its top down to its message's last line at `width`,
    // with the picture or without.
    int textBottom(int width, bool withPicture) const;

private:
    void rebuild();

    Phase phase_;
    QWidget* illustration_ = nullptr;
    bool pictureShown_ = true;
    class QLabel* title_;
    class QLabel* message_;
};

}  // namespace brackwyn
