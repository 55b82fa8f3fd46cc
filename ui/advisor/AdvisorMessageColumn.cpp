#include "ui/advisor/AdvisorMessageColumn.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QResizeEvent>

#include <algorithm>
#include <map>

namespace brackwyn {

namespace {

// Widths a row keeps heights for: the pane's width now and the last few it
// had, so that going back and forth measures nothing again.
constexpr std::size_t rememberedWidths = 3;
// Until a row of the kind was measured: a user's line, a reply card, a
// plain reply, a note.
constexpr std::array<int, 4> firstEstimates{48, 560, 64, 20};

// The height a column layout would give the row at `width`.
int rowHeight(const QWidget* row, int width)
{
    int height = row->hasHeightForWidth() ? row->heightForWidth(width) : -1;
    if (height < 0) height = std::max(row->sizeHint().height(), row->minimumSizeHint().height());
    return std::clamp(height, row->minimumHeight(), row->maximumHeight());
}

}  // namespace

bool MessageRowSpec::looksLike(const MessageRowSpec& other) const
{
    const ChatMessage& a = message;
    const ChatMessage& b = other.message;
    return a.id == b.id && a.role == b.role && a.text == b.text && a.answer == b.answer &&
           a.toolCalls == b.toolCalls && a.date == b.date && isLatest == other.isLatest &&
           followUp == other.followUp && modelAnswers == other.modelAnswers;
}

AdvisorMessageColumn::AdvisorMessageColumn(int spacing, Delegate delegate, QWidget* parent)
    : QWidget(parent), spacing_(spacing), delegate_(std::move(delegate))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    focusHead_ = new QWidget(this);
    focusHead_->setFocusPolicy(Qt::TabFocus);
    focusHead_->setAccessibleName(QString());
    focusHead_->hide();
}

AdvisorMessageColumn::~AdvisorMessageColumn() = default;

AdvisorMessageColumn::Kind AdvisorMessageColumn::kindOf(const MessageRowSpec& spec)
{
    switch (spec.message.role) {
    case ChatMessage::Role::user: return Kind::user;
    case ChatMessage::Role::assistant: return spec.message.answer ? Kind::reply : Kind::bubble;
    case ChatMessage::Role::note: break;
    }
    return Kind::note;
}

AdvisorMessageColumn::Estimates AdvisorMessageColumn::estimates() const
{
    std::array<long long, kinds> sums{};
    std::array<int, kinds> counts{};
    for (const Entry& entry : entries_) {
        if (entry.heights.empty()) continue;
        const auto k = static_cast<std::size_t>(entry.kind);
        sums[k] += entry.heights.front().second;
        ++counts[k];
    }
    Estimates out{};
    for (std::size_t k = 0; k < kinds; ++k)
        out[k] = counts[k] ? static_cast<int>(sums[k] / counts[k]) : firstEstimates[k];
    return out;
}

std::optional<int> AdvisorMessageColumn::heightAt(const Entry& entry, int width) const
{
    for (const auto& [w, h] : entry.heights)
        if (w == width) return h;
    return std::nullopt;
}

int AdvisorMessageColumn::heightOf(const Entry& entry, int width, const Estimates& estimates) const
{
    if (const std::optional<int> height = heightAt(entry, width)) return *height;
    if (!entry.heights.empty()) return entry.heights.front().second;
    return estimates[static_cast<std::size_t>(entry.kind)];
}

void AdvisorMessageColumn::remember(Entry& entry, int width, int height)
{
    std::erase_if(entry.heights, [width](const auto& pair) { return pair.first == width; });
    entry.heights.insert(entry.heights.begin(), {width, height});
    if (entry.heights.size() > rememberedWidths) entry.heights.resize(rememberedWidths);
}

int AdvisorMessageColumn::placeTops(int width, std::vector<int>& tops) const
{
    const Estimates guess = estimates();
    tops.resize(entries_.size() + 1);
    int y = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        tops[i] = y;
        y += heightOf(entries_[i], width, guess) + spacing_;
    }
    // One past the last: where a next row would start.
    tops[entries_.size()] = y;
    return entries_.empty() ? 0 : y - spacing_;
}

int AdvisorMessageColumn::heightForWidth(int width) const
{
    std::vector<int> tops;
    return placeTops(width, tops);
}

QSize AdvisorMessageColumn::sizeHint() const { return {0, heightForWidth(placedWidth_ > 0 ? placedWidth_ : width())}; }

QSize AdvisorMessageColumn::minimumSizeHint() const { return {0, 0}; }

void AdvisorMessageColumn::setRows(std::vector<MessageRowSpec> specs)
{
    std::map<QUuid, Entry> old;
    for (Entry& entry : entries_) old.emplace(entry.spec.message.id, std::move(entry));
    std::vector<Entry> entries;
    entries.reserve(specs.size());
    for (MessageRowSpec& spec : specs) {
        Entry entry;
        if (auto it = old.find(spec.message.id); it != old.end()) {
            entry = std::move(it->second);
            old.erase(it);
            if (!entry.spec.looksLike(spec)) {
                // What it shows changed: its heights are stale, and a built
                // row is brought up to date in place where it can be.
                entry.heights.clear();
                if (entry.row) {
                    if (delegate_.update && delegate_.update(entry.row, spec))
                        tabsDirty_ = true;
                    else
                        drop(entry, true);
                }
            }
        }
        entry.kind = kindOf(spec);
        entry.spec = std::move(spec);
        entries.push_back(std::move(entry));
    }
    for (auto& [id, entry] : old) drop(entry, true);
    entries_ = std::move(entries);
    updateGeometry();
    relayout(false);
}

void AdvisorMessageColumn::follow() { relayout(false); }

std::vector<QWidget*> AdvisorMessageColumn::builtRows() const
{
    std::vector<QWidget*> rows;
    if (isHidden()) return rows;
    for (const Entry& entry : entries_)
        if (entry.row) rows.push_back(entry.row);
    return rows;
}

QWidget* AdvisorMessageColumn::row(const QUuid& id) const
{
    for (const Entry& entry : entries_)
        if (entry.spec.message.id == id) return entry.row;
    return nullptr;
}

std::optional<int> AdvisorMessageColumn::rowTop(const QUuid& id) const
{
    std::vector<int> tops;
    placeTops(placedWidth_ > 0 ? placedWidth_ : width(), tops);
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].spec.message.id == id) return tops[i];
    return std::nullopt;
}

std::optional<int> AdvisorMessageColumn::measuredHeight(const QUuid& id, int width) const
{
    for (const Entry& entry : entries_)
        if (entry.spec.message.id == id) return heightAt(entry, width);
    return std::nullopt;
}

void AdvisorMessageColumn::build(Entry& entry, int width)
{
    QWidget* row = delegate_.make(entry.spec, this);
    // Styled before it is measured, so that the height is the one it shows
    // at; it is shown once placed, so its layout runs at its real width.
    row->ensurePolished();
    entry.row = row;
    remember(entry, width, rowHeight(row, width));
    tabsDirty_ = true;
}

void AdvisorMessageColumn::drop(Entry& entry, bool now)
{
    QWidget* row = std::exchange(entry.row, nullptr);
    if (!row) return;
    // A row the pointer is on may be handling the event that moved the
    // view; it goes once that is over. Any other goes now: a row left for
    // later would still be walked by every paint of the viewport.
    if (!now && (row->underMouse() || (QWidget::mouseGrabber() && row->isAncestorOf(QWidget::mouseGrabber())))) {
        row->hide();
        row->deleteLater();
        return;
    }
    delete row;
}

bool AdvisorMessageColumn::holdsState(const QWidget* row) const
{
    if (const QWidget* focus = QApplication::focusWidget(); focus && (focus == row || row->isAncestorOf(focus)))
        return true;
    for (const QLabel* label : row->findChildren<QLabel*>())
        if (label->hasSelectedText()) return true;
    return delegate_.holdsState && delegate_.holdsState(row);
}

void AdvisorMessageColumn::relayout(bool duringLayout)
{
    if (relaying_) {
        relayAgain_ = true;
        return;
    }
    relaying_ = true;
    int shift = 0;
    bool measuredAny = false;
    for (int pass = 0; pass < 3; ++pass) {
        relayAgain_ = false;
        const View view = delegate_.view ? delegate_.view() : View{};
        const int width = view.width;
        if (width <= 0 || !isVisible()) break;
        const std::size_t n = entries_.size();
        std::vector<int> tops;
        int total = placeTops(width, tops);
        const int totalBefore = total;
        const auto bottomOf = [&tops, this](std::size_t i) { return tops[i + 1] - spacing_; };

        // The row the view's top edge is on stays where it is on screen;
        // with the view below every row, all of them are above it.
        std::optional<std::size_t> anchor;
        int anchorTop = 0;
        bool viewBelow = false;
        if (view.shown && n > 0) {
            if (view.shown->top() > total) {
                viewBelow = true;
            } else {
                for (std::size_t i = 0; i < n && !anchor; ++i)
                    if (bottomOf(i) > view.shown->top()) anchor = i;
                if (anchor) anchorTop = tops[*anchor];
            }
        }
        const auto moved = [&] { return anchor ? tops[*anchor] - anchorTop : viewBelow ? total - totalBefore : 0; };
        const int shownHeight = view.shown ? view.shown->height() : view.endHeight;
        const int margin = std::max(200, shownHeight / 2);
        // Marks the rows within `reach` of [top, bottom], and the one on
        // either side of them.
        const auto mark = [&](std::vector<char>& marks, int top, int bottom, int reach) {
            std::optional<std::size_t> first;
            std::size_t last = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (bottomOf(i) < top - reach || tops[i] > bottom + reach) continue;
                if (!first) first = i;
                last = i;
            }
            if (!first) return;
            const std::size_t from = *first > 0 ? *first - 1 : 0;
            const std::size_t to = std::min(last + 1, n - 1);
            for (std::size_t i = from; i <= to; ++i) marks[i] = 1;
        };
        const auto markView = [&](std::vector<char>& marks, int reach) {
            if (view.shown) mark(marks, view.shown->top() + moved(), view.shown->bottom() + moved(), reach);
            if (view.end) mark(marks, total - view.endHeight, total, reach);
        };

        std::vector<char> wanted(n, 0);
        for (int round = 0; round < 6; ++round) {
            std::fill(wanted.begin(), wanted.end(), 0);
            markView(wanted, margin);
            bool measuredNow = false;
            for (std::size_t i = 0; i < n; ++i) {
                Entry& entry = entries_[i];
                if (!wanted[i]) continue;
                if (!entry.row) {
                    build(entry, width);
                    measuredNow = true;
                } else if (!heightAt(entry, width)) {
                    remember(entry, width, rowHeight(entry.row, width));
                    measuredNow = true;
                }
            }
            if (!measuredNow) break;
            measuredAny = true;
            total = placeTops(width, tops);
        }

        // Rows well past the view go, unless the person left something in
        // them; a little slack keeps a row from going and coming back as
        // the view moves to and fro.
        std::vector<char> kept(n, 0);
        markView(kept, 2 * margin);
        for (std::size_t i = 0; i < n; ++i) {
            Entry& entry = entries_[i];
            if (entry.row && !wanted[i] && !kept[i] && !holdsState(entry.row)) drop(entry, false);
        }
        // A row kept for what it holds is measured at the new width too.
        for (Entry& entry : entries_)
            if (entry.row && !heightAt(entry, width)) {
                remember(entry, width, rowHeight(entry.row, width));
                measuredAny = true;
                total = placeTops(width, tops);
            }

        shift += moved();
        placeRows(width, tops);
        if (!relayAgain_) break;
    }
    relaying_ = false;
    if (measuredAny) updateGeometry();
    if (tabsDirty_) orderTabs();
    if (measuredAny && delegate_.measured) delegate_.measured(shift, duringLayout);
}

void AdvisorMessageColumn::placeRows(int width, const std::vector<int>& tops)
{
    placedWidth_ = width;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        QWidget* row = entries_[i].row;
        if (!row) continue;
        const QRect place(0, tops[i], width, tops[i + 1] - spacing_ - tops[i]);
        if (row->geometry() != place) row->setGeometry(place);
        if (row->isHidden()) row->show();
    }
}

void AdvisorMessageColumn::orderTabs()
{
    tabsDirty_ = false;
    // Rows are built in the order the view reaches them, and a widget made
    // later joins the end of the window's focus chain: the rows' stops are
    // put back in reading order after the column's own place in it.
    QWidget* previous = focusHead_;
    for (const Entry& entry : entries_) {
        if (!entry.row) continue;
        QList<QWidget*> widgets = entry.row->findChildren<QWidget*>();
        widgets.prepend(entry.row);
        for (QWidget* widget : widgets) {
            if (!(widget->focusPolicy() & Qt::TabFocus)) continue;
            QWidget::setTabOrder(previous, widget);
            previous = widget;
        }
    }
}

bool AdvisorMessageColumn::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest) {
        // A built row changed what it needs (a disclosure opened, a text
        // set): measured again at the width it is placed at, nothing else.
        bool changed = false;
        if (placedWidth_ > 0)
            for (Entry& entry : entries_) {
                if (!entry.row) continue;
                const int height = rowHeight(entry.row, placedWidth_);
                if (heightAt(entry, placedWidth_) == height) continue;
                entry.heights.clear();
                remember(entry, placedWidth_, height);
                changed = true;
            }
        if (changed) {
            updateGeometry();
            relayout(false);
        }
        return true;
    }
    return QWidget::event(event);
}

void AdvisorMessageColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout(true);
}

void AdvisorMessageColumn::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    relayout(true);
}

}  // namespace brackwyn

#include "moc_AdvisorMessageColumn.cpp"
