#pragma once

// The floating card of the search overlay: the field, the scope bar, the
// body (scan prompt, suggestions, keep typing, progress, results or no
// results), the preview of the selected hit beside the results while the
// panel is at least 780 px wide, and the footer of key hints. It holds no
// search logic: it reads and drives the model and acts on hits through the
// actions it was given.
//
// The result list is a QListView of uniform rows painted by a delegate;
// the selection is one rounded rectangle the list draws itself on the row
// of the model's selected hit, the hit the preview shows and Return opens,
// gliding from row to row on the kit's selection spring (0.18, 0.85). A
// new selection is scrolled into view as little as needed, never when the
// list first shows.
//
// Staging a hit from the panel (its menu, the preview's Collect) that the
// Collector does not take says why above the footer, in the refusal's own
// words, until the text or the selection changes.

#include "platform/Clock.h"
#include "ui/search/FinderActions.h"
#include "ui/search/FinderPreviewPane.h"

#include <QListView>
#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractListModel;
class QLabel;
class QKeyEvent;
class QMenu;
class QVariantAnimation;

namespace brackwyn {

class FinderScopeBar;
class FinderSearchFooter;
class FinderSearchField;
class FinderSearchViewModel;

enum class FinderPanelBody { scanRequired, suggestions, keepTyping, preparing, searching, results, noResults };

namespace FinderPanel {
// The first body that applies to what the model holds now.
FinderPanelBody body(const FinderSearchViewModel& model);
inline constexpr int previewMinimumWidth = 780;
bool showsPreview(int panelWidth, const FinderSearchViewModel& model);
}  // namespace FinderPanel

// The result list: rows from the model's page, the gliding selection.
class FinderResultList : public QListView {
    Q_OBJECT
public:
    FinderResultList(FinderSearchViewModel& model, QWidget* parent = nullptr);
    // The selection rectangle as drawn now (viewport coordinates), if any:
    // the selected hit's row, or on its way there.
    std::optional<QRectF> selectionRect() const;
    std::optional<int> hoveredRow() const { return hovered_; }
    int rowOf(std::int64_t id) const;

signals:
    void rowClicked(int row);
    void rowDoubleClicked(int row);
    void rowMenuRequested(int row, QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void resultsChanged();
    void selectionChanged(bool animate);
    QRectF targetRect() const;

    FinderSearchViewModel& model_;
    QAbstractListModel* rows_;
    std::optional<QRectF> selectionRect_;
    std::optional<int> hovered_;
    QVariantAnimation* glide_;
    bool shownOnce_ = false;
};

class FinderSearchPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr std::array<std::chrono::milliseconds, 3> focusAttempts{
        std::chrono::milliseconds(0), std::chrono::milliseconds(120), std::chrono::milliseconds(300)};

    FinderSearchPanel(FinderSearchViewModel& model, FinderActions actions, platform::Scheduler& scheduler,
                      FinderPreviewPane::DetailsLoader detailsLoader = {}, QWidget* parent = nullptr);
    ~FinderSearchPanel() override;

    FinderSearchViewModel& model() const { return model_; }
    // The panel's key handler, which the field asks first.
    bool handleKey(QKeyEvent* event);

    FinderPanelBody shownBody() const { return shownBody_; }
    QWidget* bodyWidget() const { return body_; }
    FinderSearchField* field() const { return field_; }
    FinderScopeBar* scopeBar() const { return scopeBar_; }
    FinderSearchFooter* footer() const { return footer_; }
    // Null unless the results body shows.
    FinderResultList* resultList() const;
    // Null while no preview shows.
    FinderPreviewPane* previewPane() const;
    // The context menu of a hit, as shown on a secondary click.
    QMenu* makeContextMenu(const IndexedFile& file, QWidget* parent);
    // Runs the focus task (attempts at 0, 120 and 300 ms).
    void focusField();
    // Why the last hit staged from the panel was not taken; empty when it
    // was, or once the text or the selection changed.
    QString stageRefusal() const;
    QLabel* stageRefusalLabel() const { return stageRefusal_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshBody();
    void refreshPreview();
    void openHit(const IndexedFile& file);
    void stageHit(const IndexedFile& file);
    void setStageRefusal(const QString& text);
    void cancelFocusTask();
    void focusAttempt(std::size_t index);

    FinderSearchViewModel& model_;
    FinderActions actions_;
    platform::Scheduler& scheduler_;
    FinderPreviewPane::DetailsLoader detailsLoader_;
    FinderSearchField* field_;
    FinderScopeBar* scopeBar_;
    QWidget* bodyRow_;
    QWidget* body_ = nullptr;
    FinderPanelBody shownBody_ = FinderPanelBody::suggestions;
    bool hasBody_ = false;
    QString bodyKey_;
    QPointer<FinderPreviewPane> preview_;
    QLabel* stageRefusal_;
    FinderSearchFooter* footer_;
    std::optional<platform::Scheduler::TaskId> focusTask_;
    std::uint64_t focusGeneration_ = 0;
};

}  // namespace brackwyn
