#pragma once

// The message rows of a conversation, top to bottom, inside the
// conversation's scroll area. A long chat holds a hundred rows and more,
// most of them cards of dozens of widgets whose text takes real time to
// shape and lay out, so only the rows near what the scroll area shows are
// widgets at all: what a change or a scroll costs follows what is on
// screen, not how long the chat is.
//
// Every row keeps the heights it was measured at, by width. A row never
// measured at the column's width counts with the height it had at another
// width or, never measured, with the mean height of the measured rows of
// its kind; it is built and measured when it comes within a margin of the
// view (and always when it borders a row on screen, so that Tab moves on
// into it). When first measurements above the view change where the rows
// on screen lie, the column says by how much, so that the view can stay on
// them. A row well past the view is dropped again unless it holds what the
// person made there: the keyboard focus, selected text or an opened
// disclosure.

#include "assistant/model/AdvisorAnswer.h"
#include "assistant/model/ChatRecords.h"

#include <QRect>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace brackwyn {

// One message row: the message and how it shows.
struct MessageRowSpec {
    ChatMessage message;
    bool isLatest = false;
    // The follow-up a plain reply offers (only the latest does).
    std::optional<AdvisorAnswer::FollowUp> followUp;
    // Whether the model answers questions now: without it a plan's rows ask
    // nothing (the message's answer then holds only the choices the rules
    // answer).
    bool modelAnswers = true;

    // Whether a row built for `other` shows exactly what one built for this
    // does (the message's facts steer actions, not the look).
    bool looksLike(const MessageRowSpec& other) const;
};

class AdvisorMessageColumn : public QWidget {
    Q_OBJECT
public:
    // Where the view is, in the column's coordinates.
    struct View {
        // The width the rows are laid out at; 0 while the scroll area has
        // not yet sized what it holds, when nothing is built.
        int width = 0;
        // The part of the column the viewport shows; none while the view
        // has not been placed yet.
        std::optional<QRect> shown;
        // The rows that fill `endHeight` at the column's end, where the
        // view is going.
        bool end = false;
        int endHeight = 0;
    };
    struct Delegate {
        std::function<QWidget*(const MessageRowSpec&, QWidget* parent)> make;
        // Brings a built row up to a changed spec; false when the row must
        // be built again (a reply that gained or lost its answer).
        std::function<bool(QWidget* row, const MessageRowSpec&)> update;
        // Whether a row holds a state of the person's beyond focus and
        // selection, such as an opened disclosure.
        std::function<bool(const QWidget* row)> holdsState;
        std::function<View()> view;
        // Rows were measured for the first time: what the view showed
        // moved by `shift` (down when positive). `duringLayout` when this
        // happened while a layout placed the column.
        std::function<void(int shift, bool duringLayout)> measured;
    };

    AdvisorMessageColumn(int spacing, Delegate delegate, QWidget* parent = nullptr);
    ~AdvisorMessageColumn() override;

    // The rows, top to bottom, keyed by message id: a kept row keeps its
    // widget and heights and is updated when its spec shows otherwise.
    void setRows(std::vector<MessageRowSpec> specs);
    // Builds and drops rows for where the view is now.
    void follow();

    std::size_t count() const { return entries_.size(); }
    const MessageRowSpec& spec(std::size_t index) const { return entries_[index].spec; }
    // The rows built, top to bottom.
    std::vector<QWidget*> builtRows() const;
    QWidget* row(const QUuid& id) const;
    // Where the row's top lies in the column (estimated above rows not
    // yet measured at this width).
    std::optional<int> rowTop(const QUuid& id) const;
    std::optional<int> measuredHeight(const QUuid& id, int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    enum class Kind { user, reply, bubble, note };
    static constexpr std::size_t kinds = 4;
    struct Entry {
        MessageRowSpec spec;
        Kind kind = Kind::note;
        QWidget* row = nullptr;
        // (width, height), newest first, a few widths at most.
        std::vector<std::pair<int, int>> heights;
    };
    using Estimates = std::array<int, kinds>;

    static Kind kindOf(const MessageRowSpec& spec);
    Estimates estimates() const;
    int heightOf(const Entry& entry, int width, const Estimates& estimates) const;
    std::optional<int> heightAt(const Entry& entry, int width) const;
    void remember(Entry& entry, int width, int height);
    // Row tops at `width`; returns the total height.
    int placeTops(int width, std::vector<int>& tops) const;
    void build(Entry& entry, int width);
    void drop(Entry& entry, bool now);
    bool holdsState(const QWidget* row) const;
    void relayout(bool duringLayout);
    void placeRows(int width, const std::vector<int>& tops);
    void orderTabs();

    int spacing_;
    Delegate delegate_;
    std::vector<Entry> entries_;
    // A hidden stop in the focus chain where the rows' widgets follow.
    QWidget* focusHead_;
    bool relaying_ = false;
    bool relayAgain_ = false;
    bool tabsDirty_ = false;
    int placedWidth_ = 0;
};

}  // namespace brackwyn
