/*
 * Takes the typed query, shows the filters the model found in it as removable chips, and lets a
 * key handler answer presses before the line edit does. Typing goes to the model, whose signals
 * then bring the field's text, the clear button and the chips in line with it, so the model holds
 * the text that counts. Removing a chip or clearing the field also acts on the model alone and
 * comes back the same way. Keys pass through an event filter that first settles whether a window
 * shortcut or the field gets the press.
 */
#include "ui/search/FinderSearchField.h"

#include "ui/kit/Motion.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "screens/search/FinderSearchViewModel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace brackwyn {

namespace {

QToolButton* iconButton(const std::string& symbol, int size, const QColor& color, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // The pixmap is made once, for the parent's pixel ratio at this moment.
    button->setIcon(QIcon(Symbols::pixmap(symbol, size, color, parent->devicePixelRatioF())));
    button->setIconSize(QSize(size, size));
    button->setAccessibleName(name);
    setPlainToolTip(button, name);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    return button;
}

// Keys the menu owns while the field has the focus.
bool isMenuKey(const QKeyEvent* key)
{
    // Only these four modifiers are compared, and exactly: Ctrl+Y matches while Ctrl+Shift+Y does
    // not, and other flags on the event make no difference.
    const auto modifiers = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    return (key->key() == Qt::Key_Y && modifiers == Qt::ControlModifier) ||
           (key->key() == Qt::Key_S && modifiers == (Qt::ControlModifier | Qt::ShiftModifier));
}

// Keys the field answers itself while it has the focus, wherever else the
// window binds them: Return opens the selected hit (Ctrl+Return reveals
// it) and Escape clears the text or closes the search, never the welcome
// view's scan on Return or the scan card's cancel on Escape beneath.
bool isFieldKey(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape;
}

}  // namespace

FinderFilterChip::FinderFilterChip(FinderSearchQuery::Chip chip, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent), chip_(std::move(chip))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 4, 9, 4);
    row->setSpacing(5);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(Symbols::pixmap(chip_.filter.value.symbol(), 10, ThemeColors::accentLight(), devicePixelRatioF()));
    row->addWidget(symbol);
    row->addWidget(plainLabel(displayText(chip_.title), textFont(TextStyle::callout, QFont::Medium),
                              ThemeColors::accentLight(), this));
    const QString title = QStringLiteral("Remove ") + displayText(chip_.title);
    auto* remove = iconButton("xmark", 9, ThemeColors::textSecondary(), title, this);
    // Without focus on the button, a click on it leaves the keyboard with the search field.
    remove->setFocusPolicy(Qt::NoFocus);
    // The callback may be empty, and calling an empty std::function throws.
    connect(remove, &QToolButton::clicked, this, [onRemove = std::move(onRemove)] {
        if (onRemove) onRemove();
    });
    remove_ = remove;
    row->addWidget(remove);
    setAccessibleName(displayText(chip_.title));
}

void FinderFilterChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = r.height() / 2;
    painter.setBrush(ThemeColors::withOpacity(ThemeColors::accent(), 0.16));
    painter.setPen(QPen(ThemeColors::withOpacity(ThemeColors::accent(), 0.35), 1));
    painter.drawRoundedRect(r, radius, radius);
}

FinderSearchField::FinderSearchField(FinderSearchViewModel& model, KeyHandler onKey, QWidget* parent)
    : QWidget(parent), model_(model), onKey_(std::move(onKey))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    magnifier_ = new QLabel(this);
    magnifier_->setPixmap(Symbols::pixmap("magnifyingglass", 20, ThemeColors::accentLight(), devicePixelRatioF()));
    magnifier_->setFixedSize(24, 28);
    magnifier_->setAlignment(Qt::AlignCenter);
    row->addWidget(magnifier_);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("finder.field"));
    field_->setFrame(false);
    field_->setMaxLength(maximumTextLength);
    field_->setFont(textFont(TextStyle::title2));
    field_->setPlaceholderText(QString::fromUtf8("Search files, or try \u201Cvideos from last week\u201D"));
    field_->setAccessibleName(QStringLiteral("Search"));
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    // The filter sees the line edit's events before the line edit does, which eventFilter relies
    // on to take keys from it.
    field_->installEventFilter(this);
    row->addWidget(field_, 1);

    clear_ = iconButton("xmark.circle.fill", 16, ThemeColors::textTertiary(), QStringLiteral("Clear"), this);
    clear_->setFocusPolicy(Qt::NoFocus);
    // The field itself is emptied by syncText once the model reports the change.
    connect(clear_, &QToolButton::clicked, this, [this] { model_.setQueryText(std::string()); });
    row->addWidget(clear_);
    column->addLayout(row);

    strip_ = new QScrollArea(this);
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setWidgetResizable(true);
    strip_->setFocusPolicy(Qt::NoFocus);
    auto* stripContent = new QWidget;
    chipRow_ = new QHBoxLayout(stripContent);
    chipRow_->setContentsMargins(0, 0, 0, 0);
    chipRow_->setSpacing(6);
    strip_->setWidget(stripContent);
    strip_->viewport()->setAutoFillBackground(false);
    stripContent->setAutoFillBackground(false);
    column->addWidget(strip_);

    bounce_ = Motion::spring(0.3, 0.5, this);
    connect(bounce_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // The glyph lifts a little and settles back.
        const double lift = std::sin(std::clamp(v.toDouble(), 0.0, 1.0) * M_PI) * 3;
        magnifier_->setContentsMargins(0, 0, 0, static_cast<int>(std::lround(lift)) * 2);
    });

    // textEdited reports only the user's edits, not setText, so text written by syncText is not
    // sent back to the model as a new query.
    connect(field_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.setQueryText(text.toStdString()); });
    connect(&model_, &FinderSearchViewModel::queryTextChanged, this, &FinderSearchField::syncText);
    connect(&model_, &FinderSearchViewModel::queryChanged, this, &FinderSearchField::rebuildChips);
    connect(&model_, &FinderSearchViewModel::totalMatchesChanged, this, &FinderSearchField::bounce);
    // The signals tell only of later changes, so the state the model already has is read once
    // here.
    syncText();
    rebuildChips();
}

QWidget* FinderSearchField::chipStrip() const { return strip_->isVisibleTo(this) ? strip_ : nullptr; }

void FinderSearchField::syncText()
{
    const QString text = QString::fromStdString(model_.queryText());
    // While the user types, the model's text usually equals the field's. Setting it anyway would
    // move the cursor to the end and drop the undo history, which breaks editing in the middle of
    // a word.
    if (field_->text() != text) field_->setText(text);
    clear_->setVisible(!model_.queryText().empty());
}

void FinderSearchField::rebuildChips()
{
    const auto& filters = model_.query().filters;
    strip_->setVisible(!filters.empty());
    // An unchanged set of filters keeps its widgets, so typing plain words after a filter does not
    // rebuild the chips. With no chips on display the check lets the call through, and it ends at
    // the empty test below.
    if (filters == shownFilters_ && !chips_.empty()) return;
    shownFilters_ = filters;
    // Clicking a chip's remove button can reach this point through the model while the button is
    // still sending its signal, so the old widgets have to outlive the call.
    clearLayout(chipRow_, RemovedWidgets::later);
    chips_.clear();
    if (filters.empty()) return;
    chipRow_->addWidget(plainLabel(QStringLiteral("Smart filters"), textFont(TextStyle::caption),
                                   ThemeColors::textTertiary(), strip_->widget()));
    for (const FinderSearchQuery::Chip& chip : model_.query().chips()) {
        // The handler keeps its own copy of the filter, because chip is gone after the loop. It
        // names the filter itself rather than a position, which would shift as others are removed.
        auto* view = new FinderFilterChip(chip, [this, filter = chip.filter] { model_.removeFilter(filter); },
                                          strip_->widget());
        chips_.push_back(view);
        chipRow_->addWidget(view);
    }
    chipRow_->addStretch(1);
    strip_->setFixedHeight(strip_->widget()->sizeHint().height());
}

void FinderSearchField::bounce()
{
    ++bounces_;
    Motion::run(bounce_, 0.0, 1.0);
}

bool FinderSearchField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_) {
        // Qt sends this event before it looks for a matching shortcut. Accepting it turns the
        // press into an ordinary key press for the field; leaving it ignored lets the shortcut
        // run.
        if (event->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Unclaimed: the window's shortcut runs instead of the field.
            if (isMenuKey(key)) {
                // Returning true matters as much as ignoring: the line edit would otherwise see
                // the event and could claim Ctrl+Y as its own redo.
                event->ignore();
                return true;
            }
            // Claimed: the press comes to the field, not to a shortcut.
            if (isFieldKey(key)) {
                event->accept();
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Repeats of a held key skip the handler, so holding Return calls it once. A handler
            // that returns false leaves the press to the line edit, which is how ordinary letters
            // get typed.
            if (!key->isAutoRepeat() && onKey_ && onKey_(key)) {
                event->accept();
                return true;
            }
        }
    }
    // Other events, and keys that nobody claimed above, go on to the line edit unchanged.
    return QWidget::eventFilter(watched, event);
}

}  // namespace brackwyn

#include "moc_FinderSearchField.cpp"
