/*
 * Draws the bar under the results: a title and a status label on the left, painted key hints on
 * the right, all kept in step with the search model. Each hint measures and paints itself, and
 * whether it holds an action decides if it is a button or a label. Every connected model signal
 * leads to one refresh, which rewrites the status, gives or takes the actions and, once visible,
 * fits the hints to the width. Refreshing and fitting address the hints by position, so the order
 * they are built in matters.
 */
#include "ui/search/FinderSearchFooter.h"

#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "screens/search/FinderSearchViewModel.h"
#include "ui/kit/Shortcuts.h"

#include <QEnterEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>

namespace brackwyn {

namespace {

// The measuring and the painting code both take the cap font from here; with two different fonts
// the cap would no longer fit its keys.
QFont capFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(textFont(TextStyle::caption).pixelSize());
    font.setWeight(QFont::DemiBold);
    return font;
}

constexpr double capPadding = 5;
constexpr double spacing = 5;
constexpr int symbolSide = 10;

}  // namespace

// Starts as a label. The click connection is made once and looks up action_ at the click, so
// setAction can swap or clear the action without reconnecting.
KeyHint::KeyHint(QString keys, QString title, std::string symbol, QString help, QWidget* parent)
    : QAbstractButton(parent), keys_(std::move(keys)), title_(std::move(title)), symbol_(std::move(symbol)),
      help_(std::move(help))
{
    setPlainToolTip(this, help_);
    setAccessibleDescription(help_);
    setFocusPolicy(Qt::NoFocus);
    updateAccessibility();
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
}

// The new action always replaces the old one, but focus policy, cursor and repaint follow only
// when the hint turns from label to button or back. The footer calls this on each refresh, so most
// calls end at the early return.
void KeyHint::setAction(std::function<void()> action)
{
    const bool was = static_cast<bool>(action_);
    action_ = std::move(action);
    if (was == static_cast<bool>(action_)) return;
    // TabFocus and not StrongFocus: a click runs the action without taking the focus from the
    // search field.
    setFocusPolicy(action_ ? Qt::TabFocus : Qt::NoFocus);
    setCursor(action_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setEnabled(true);
    updateAccessibility();
    update();
}

void KeyHint::setTitle(const QString& title)
{
    if (title == title_) return;
    title_ = title;
    updateAccessibility();
    // The width depends on the title, so the layout has to ask for the size hint again.
    updateGeometry();
    update();
}

void KeyHint::updateAccessibility() { setAccessibleName(title_ + QStringLiteral(", ") + keys_); }

// Adds up the pieces paintEvent lays out from left to right. Keys 30 px wide and a title 40 px
// wide give 10 + 30 + 5 + 40 = 85, and 86 with the spare pixel; a symbol adds 15 more.
QSize KeyHint::sizeHint() const
{
    const QFontMetricsF cap(capFont());
    const QFontMetricsF title(textFont(TextStyle::caption));
    double width = 2 * capPadding + cap.horizontalAdvance(keys_) + spacing + title.horizontalAdvance(title_);
    if (!symbol_.empty()) width += symbolSide + spacing;
    return {static_cast<int>(std::ceil(width)) + 1, static_cast<int>(std::ceil(std::max(cap.height() + 2, title.height()))) + 2};
}

void KeyHint::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only a hint with an action brightens its text under the pointer; the cap's fill lightens on
    // any hover.
    const QColor foreground = (action_ && hovered_) ? ThemeColors::textPrimary() : ThemeColors::textSecondary();
    double x = 0;
    if (!symbol_.empty()) {
        painter.drawPixmap(QRectF(x, (height() - symbolSide) / 2.0, symbolSide, symbolSide),
                           Symbols::pixmap(symbol_, symbolSide, foreground, devicePixelRatioF()), QRectF());
        x += symbolSide + spacing;
    }
    const QFont cap = capFont();
    const QFontMetricsF capMetrics(cap);
    const double capWidth = capMetrics.horizontalAdvance(keys_) + 2 * capPadding;
    const double capHeight = capMetrics.height() + 2;
    const QRectF capRect(x + 0.5, (height() - capHeight) / 2 + 0.5, capWidth - 1, capHeight - 1);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, hovered_ ? 0.16f : 0.08f));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 1));
    painter.drawRoundedRect(capRect, 4, 4);
    // The inset of 0.75 is half the pen's width, so the focus ring is not clipped at the widget's
    // edge.
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ThemeColors::accent(), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
    painter.setFont(cap);
    painter.setPen(foreground);
    painter.drawText(QRectF(x, 0, capWidth, height()), Qt::AlignCenter, keys_);
    x += capWidth + spacing;
    // Squeezed by a narrow panel, the title ends in "…" rather than a cut
    // letter.
    const QFont titleFont = textFont(TextStyle::caption);
    painter.setFont(titleFont);
    const double titleWidth = std::max(0.0, width() - x);
    painter.drawText(QRectF(x, 0, titleWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(titleFont).elidedText(title_, Qt::ElideRight, titleWidth));
}

void KeyHint::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void KeyHint::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// The same rule as in focusNextPrevChild, for a Tab that does arrive as a key press. Other keys go
// on to the button, where Space clicks.
void KeyHint::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier) && action_ && onTab_) {
        onTab_();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

bool KeyHint::focusNextPrevChild(bool next)
{
    // Tab reaches the widget as a focus move, not as a key press.
    if (next && action_ && onTab_) {
        // Returning true tells Qt the focus move is done, so it looks for no next widget.
        // Shift+Tab comes with next false and moves back as usual.
        onTab_();
        return true;
    }
    return QAbstractButton::focusNextPrevChild(next);
}

FinderSearchFooter::FinderSearchFooter(FinderSearchViewModel* model, std::optional<FinderActions> actions,
                                       std::function<void()> onTrailingTab, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)), onTrailingTab_(std::move(onTrailingTab))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 9, 16, 9);
    row->setSpacing(14);

    auto* title = new QWidget(this);
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(5);
    auto* glass = new QLabel(title);
    glass->setPixmap(Symbols::pixmap("magnifyingglass", 12, ThemeColors::textSecondary(), devicePixelRatioF()));
    titleRow->addWidget(glass);
    titleRow->addWidget(plainLabel(QStringLiteral("Brackwyn Finder"), textFont(TextStyle::callout, QFont::Medium),
                                   ThemeColors::textSecondary(), title));
    row->addWidget(title);

    status_ = plainLabel(QString(), textFont(TextStyle::caption), ThemeColors::textTertiary(), this);
    status_->setObjectName(QStringLiteral("finder.status"));
    status_->setContentsMargins(6, 2, 6, 2);
    // The object name contains a dot, which a style sheet would read as the start of a class
    // selector, hence the escape.
    status_->setStyleSheet(QStringLiteral("QLabel#finder\\.status { background: rgba(255,255,255,15); border-radius: 8px; }"));
    row->addWidget(status_);
    row->addStretch(1);

    struct Row {
        QString keys;
        QString title;
        const char* symbol;
        QString help;
    };
    // The keys the panel and the menu bar bind, as this desktop writes them.
    const QString reveal = Shortcuts::text(Shortcuts::revealSearchResult());
    const QString quickLook = Shortcuts::text(Shortcuts::quickLook());
    const QString scope = Shortcuts::text(Shortcuts::nextSearchScope());
    // An entry's place here is its index in hints_: refresh sets 1 to 5, fitHints hides 0, 3, 2
    // and 1. Moving or adding a row means changing those numbers.
    const Row rows[] = {
        {QString::fromUtf8("\u2191\u2193"), QStringLiteral("Navigate"), "",
         QString::fromUtf8("Move through the results with the \u2191 and \u2193 arrow keys.")},
        {QStringLiteral("Return"), QStringLiteral("Open"), "",
         QStringLiteral("Open the selected result: folders open in the map, files in Quick Look (Return).")},
        {reveal, QStringLiteral("Reveal"), "", QStringLiteral("Show the selected result in Files (") + reveal + QStringLiteral(").")},
        {quickLook, QStringLiteral("Quick Look"), "",
         QStringLiteral("Preview the selected result without opening it (") + quickLook + QStringLiteral(").")},
        {scope, QStringLiteral("Scope"), "scope",
         QStringLiteral("Change where to search: This Computer, Home, Documents, Downloads or Desktop (") + scope +
             QStringLiteral(", or click).")},
        {QStringLiteral("Esc"), QStringLiteral("Close"), "",
         QStringLiteral("Clear the search, or close the panel when it's empty (Esc).")},
    };
    for (const Row& r : rows) {
        auto* hint = new KeyHint(r.keys, r.title, r.symbol, r.help, this);
        hints_.push_back(hint);
        row->addWidget(hint);
    }

    if (model_) {
        for (auto signal : {&FinderSearchViewModel::isScanInProgressChanged, &FinderSearchViewModel::scopeChanged,
                            &FinderSearchViewModel::selectedIDChanged, &FinderSearchViewModel::resultsChanged,
                            &FinderSearchViewModel::queryTextChanged, &FinderSearchViewModel::kindFilterChanged,
                            &FinderSearchViewModel::isPreparingIndexChanged, &FinderSearchViewModel::isSearchingChanged,
                            &FinderSearchViewModel::indexStateChanged})
            connect(model_, signal, this, &FinderSearchFooter::refresh);
    }
    // Fills in status and actions before the first signal, and does it without a model too.
    refresh();
}

void FinderSearchFooter::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitHints();
}

// Starts from all hints shown, so a widened panel gets them back, then hides one at a time until
// the row fits. If the row wants 700 px of 600, Navigate goes; if it still wants 610, Quick Look
// goes too, and the next check returns. After four drops it stops, fitting or not.
void FinderSearchFooter::fitHints()
{
    for (KeyHint* hint : hints_) hint->show();
    auto* row = static_cast<QHBoxLayout*>(layout());
    for (const std::size_t dropped : {0u, 3u, 2u, 1u}) {
        // Drops the cached size, so the sum counts just the hints shown now.
        row->invalidate();
        if (row->sizeHint().width() <= width()) return;
        hints_[dropped]->hide();
    }
}

// The first case that holds wins, so a running scan's warning hides the count. In an English
// locale 12340 names read "Searching 12,340 items" during a search and "12,340 items indexed"
// otherwise.
QString FinderSearchFooter::statusText(const FinderSearchViewModel* model)
{
    if (!model) return QStringLiteral("Brackwyn Finder");
    if (model->isIndexing()) return QString::fromUtf8("Indexing\u2026");
    if (model->isScanInProgress()) return QString::fromUtf8("Scan in progress \u2014 results may be incomplete");
    const std::int64_t count = model->indexedCount();
    if (count < 1) return QStringLiteral("Brackwyn Finder");
    const QString items =
        QLocale().toString(static_cast<qlonglong>(count)) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
    // While a search runs, the names it goes through; once its results are
    // in (or before any), what the index holds.
    return model->isSearching() ? QStringLiteral("Searching ") + items : items + QStringLiteral(" indexed");
}

// The query counts as well as the selection: with an empty query the panel lists no results, so a
// selection left behind must not be acted on.
bool FinderSearchFooter::resultGate() const
{
    return actions_ && model_ && model_->selectedFile() && !model_->isQueryEmpty();
}

void FinderSearchFooter::refresh()
{
    status_->setText(statusText(model_));
    const bool gate = resultGate();
    // Wraps one action, chosen by member pointer. The gate and the selection are read again at the
    // click, so the action gets the hit selected then, not the one at the last refresh.
    const auto onSelected = [this](FinderActions::HitAction FinderActions::*member) -> std::function<void()> {
        return [this, member] {
            if (!resultGate()) return;
            if (const IndexedFile* file = model_->selectedFile()) {
                // A copy, because the pointer is the model's and the action may change the
                // selection while it runs.
                const IndexedFile hit = *file;
                ((*actions_).*member)(hit);
            }
        };
    };
    // When the gate is shut these three become labels again and leave the Tab order.
    hints_[1]->setAction(gate ? onSelected(&FinderActions::open) : nullptr);
    hints_[2]->setAction(gate ? onSelected(&FinderActions::reveal) : nullptr);
    hints_[3]->setAction(gate ? onSelected(&FinderActions::quickLook) : nullptr);
    if (model_) {
        hints_[4]->setTitle(QStringLiteral("Scope: ") + QString::fromStdString(title(model_->scope())));
        // Set once: cycling the scope needs no result, so this action never has to be taken back.
        if (!hints_[4]->isActionable()) hints_[4]->setAction([this] { model_->cycleScope(); });
    }
    if (actions_ && !hints_[5]->isActionable()) {
        hints_[5]->setAction([this] {
            if (actions_->close) actions_->close();
        });
        // Close is the last hint, so a forward Tab from it goes to the callback instead of leaving
        // the bar.
        hints_[5]->setOnTabToTrailing(onTrailingTab_);
    }
    // A longer status or scope title can leave less room for the hints.
    if (isVisible()) fitHints();
}

void FinderSearchFooter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(1, 1, 1, 0.03f));
    painter.fillRect(QRect(0, 0, width(), 1), QColor::fromRgbF(1, 1, 1, 0.08f));
}

}  // namespace brackwyn

#include "moc_FinderSearchFooter.cpp"
