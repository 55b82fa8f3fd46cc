#include "ui/kit/AboutView.h"

#include "ui/kit/AboutViewModel.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"
#include "ui/kit/ExternalLink.h"
#include "ui/kit/ScrollColumn.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QDialog>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace brackwyn {

namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // A plain child widget paints no background by itself; with this set, Qt fills it from the
    // palette's Window colour, which is what draws the line.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, ThemeColors::divider());
    line->setPalette(palette);
    return line;
}

// A card: a rounded rectangle lightly filled and outlined.
class Card final : public QFrame {
public:
    // Two cards of 224, the gap of 10 and margins of 16 on each side take 490 of the view's 560,
    // and the outer stretches of the row share the remaining 70.
    explicit Card(QWidget* parent) : QFrame(parent) { setFixedSize(224, 132); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The two factors multiply to an opacity of 0.045, a faint white veil over the window
        // colour.
        p.setBrush(QColor::fromRgbF(1, 1, 1, 0.10 * 0.45));
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.26), 1));
        // A pen one unit wide is centred on its path, so the half-unit inset keeps the whole
        // outline inside the widget. Without it the outer half would be clipped at the edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
};

// The pixmap is drawn for one colour and one pixel ratio, so a change of either needs a new icon.
QIcon symbolIcon(std::string_view symbol, const QColor& color, qreal ratio)
{
    return QIcon(Symbols::pixmap(symbol, 16, color, ratio));
}

}  // namespace

// `model` is called once with the finished dialog, so the factory can tie the model's life to the
// window. Its result is dereferenced at once and must not be null. The window is returned hidden;
// showing it is up to the caller.
QWidget* makeAboutWindow(const std::function<AboutViewModel*(QWidget* window)>& model)
{
    // A dialog without a parent or modality: assistive technology hears it
    // as the dialog it is, and it lives beside the main window.
    auto* window = new QDialog(nullptr);
    window->setObjectName(QStringLiteral("about"));
    window->setWindowTitle(QStringLiteral("About Brackwyn"));
    // Closing destroys the dialog and everything parented to it, so a pointer the caller kept is
    // invalid from then on and the next opening needs a new window.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the About window alone never ends the program.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    QScrollArea* column = scrollColumn(new AboutView(*model(window), window), QStringLiteral("about.scroll"), window,
                                       ColumnHint::wholeBody);
    column->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Never narrower than the view: only its height gives way.
    column->setMinimumWidth(column->sizeHint().width());
    layout->addWidget(column);
    // A small window closes with Escape, as a dialog does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
    // Comes last because the size is worked out from the layout, which has to contain the column
    // by now.
    window->adjustSize();
    return window;
}

// The order matters at the end: refresh() writes to the version label, the copy button and the
// update holder, so all three must exist before it runs.
AboutView::AboutView(AboutViewModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("about"));
    setFixedWidth(560);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // Fixed width; the height follows the content.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // Header.
    auto* header = new QVBoxLayout;
    header->setContentsMargins(24, 28, 24, 18);
    header->setSpacing(8);
    auto* icon = new QLabel(this);
    const qreal ratio = devicePixelRatioF();
    // The size is in logical units and the ratio multiplies the pixels: at a ratio of 2 the
    // picture is rendered at 192 by 192 and still occupies 96 by 96.
    QPixmap picture = QIcon(QStringLiteral(":/brand/BrandIcon.svg")).pixmap(QSize(96, 96), ratio);
    icon->setPixmap(picture);
    icon->setFixedSize(96, 96);
    header->addWidget(icon, 0, Qt::AlignHCenter);
    auto* name = plainLabel(QStringLiteral("Brackwyn"), textFont(TextStyle::title, QFont::Bold),
                            ThemeColors::textPrimary(), this);
    header->addWidget(name, 0, Qt::AlignHCenter);
    auto* tagline = plainLabel(QStringLiteral("See what fills your computer, and clear it safely."), textFont(TextStyle::callout),
                               ThemeColors::textSecondary(), this);
    header->addWidget(tagline, 0, Qt::AlignHCenter);
    auto* versionRow = new QHBoxLayout;
    versionRow->setContentsMargins(0, 2, 0, 0);
    versionRow->setSpacing(6);
    versionRow->addStretch(1);
    // Starts empty; refresh() puts in the text at the end of the constructor.
    versionLine_ = plainLabel(QString(), textFont(TextStyle::callout), ThemeColors::textSecondary(), this);
    versionLine_->setObjectName(QStringLiteral("about.version"));
    versionLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    versionRow->addWidget(versionLine_);
    copyButton_ = new QToolButton(this);
    copyButton_->setObjectName(QStringLiteral("about.copyVersion"));
    copyButton_->setAutoRaise(true);
    copyButton_->setToolTip(QStringLiteral("Copy version details for support"));
    copyButton_->setAccessibleName(QStringLiteral("Copy version details"));
    connect(copyButton_, &QToolButton::clicked, &model_, &AboutViewModel::copyVersionDetails);
    versionRow->addWidget(copyButton_);
    versionRow->addStretch(1);
    header->addLayout(versionRow);
    root->addLayout(header);

    root->addWidget(divider(this));

    // Update status; the padding stays when there is no row.
    auto* updates = new QWidget(this);
    // The holder stays for the life of the view, while the row inside it is thrown away and
    // rebuilt, so the strip keeps its position between the dividers.
    updateHolder_ = new QHBoxLayout(updates);
    updateHolder_->setContentsMargins(24, 16, 24, 16);
    updateHolder_->setSpacing(10);
    // Equals the top and bottom margins of 16 together, the height of the strip when it holds no
    // row.
    updates->setMinimumHeight(32);
    root->addWidget(updates);

    // Asked once, during construction. The divider belongs to the condition too; outside it, a
    // view without cards would show two lines in a row.
    if (model_.showsLinks()) {
        root->addWidget(divider(this));
        root->addWidget(linkCards());
    }

    root->addWidget(divider(this));
    if (const std::optional<QString> notice = model_.copyrightLine()) {
        copyright_ = plainLabel(*notice, textFont(TextStyle::caption), ThemeColors::textTertiary(), this);
        copyright_->setObjectName(QStringLiteral("about.copyright"));
        copyright_->setAlignment(Qt::AlignCenter);
        copyright_->setContentsMargins(0, 12, 0, 12);
        root->addWidget(copyright_);
    }

    connect(&model_, &AboutViewModel::changed, this, &AboutView::refresh);
    // The signal reports later changes only, so the first contents have to be fetched by hand.
    refresh();
}

// Runs once, from the constructor. Link rows and button states are read here and refresh() does
// not touch them, so the cards keep the state they were built with.
QWidget* AboutView::linkCards()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 20, 16, 20);
    layout->setSpacing(10);
    layout->addStretch(1);

    auto* first = new Card(row);
    auto* links = new QVBoxLayout(first);
    links->setContentsMargins(12, 12, 12, 12);
    links->setSpacing(0);
    const auto rows = model_.firstCardRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Stretches go between rows and not around them: three rows get two equal gaps, with the
        // first at the top of the card and the last at the bottom. Adding the stretch before the
        // address check keeps the gaps even where a row has no link.
        if (i > 0) links->addStretch(1);
        const AboutViewModel::LinkRow& entry = rows[i];
        if (!entry.url) {
            // The row keeps its place, empty.
            links->addSpacing(0);
            continue;
        }
        // The lambda holds a copy of the entry, since `rows` is gone once this function returns
        // and a reference would dangle. The address it is handed is ignored because the model
        // opens the link from the entry.
        auto* link = new ExternalLink(*entry.url, entry.title, first,
                                      [this, entry](const QUrl&) { model_.openLink(entry); });
        link->setObjectName(entry.identifier);
        link->setFont(textFont(TextStyle::callout));
        links->addWidget(link, 0, Qt::AlignLeft);
    }
    layout->addWidget(first);

    auto* second = new Card(row);
    auto* support = new QVBoxLayout(second);
    support->setContentsMargins(12, 12, 12, 12);
    support->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    auto* heart = new QLabel(second);
    heart->setPixmap(Symbols::pixmap("heart", 14, ThemeColors::textPrimary(), devicePixelRatioF()));
    heading->addWidget(heart);
    heading->addWidget(plainLabel(QStringLiteral("Support Brackwyn"), textFont(TextStyle::headline),
                                  ThemeColors::textPrimary(), second));
    heading->addStretch(1);
    support->addLayout(heading);

    // Shared by both buttons so that their icons and words line up on the left; push buttons
    // centre their contents by default.
    const QString leading = QStringLiteral("QPushButton { text-align: left; padding: 4px 10px; }");
    const AboutViewModel::ButtonState rateState = model_.rateButton();
    auto* rate = new QPushButton(symbolIcon("star", ThemeColors::textPrimary(), devicePixelRatioF()),
                                 QStringLiteral("Rate Brackwyn"), second);
    rate->setObjectName(QStringLiteral("about.rateBrackwyn"));
    rate->setStyleSheet(leading);
    rate->setEnabled(rateState.enabled);
    rate->setToolTip(rateState.toolTip);
    connect(rate, &QPushButton::clicked, &model_, &AboutViewModel::rate);
    support->addWidget(rate);

    const AboutViewModel::ButtonState shareState = model_.shareButton();
    auto* share = new QPushButton(symbolIcon("square.and.arrow.up", Qt::white, devicePixelRatioF()),
                                  QStringLiteral("Share Brackwyn"), second);
    share->setObjectName(QStringLiteral("about.shareBrackwyn"));
    // The prominent look: the accent fill.
    share->setStyleSheet(leading + QStringLiteral(" QPushButton { background: ") + ThemeColors::accent().name() +
                         QStringLiteral("; color: white; border-radius: 5px; } QPushButton:disabled { background: ") +
                         ThemeColors::accentMuted().name() + QStringLiteral("; color: rgba(255,255,255,0.45); }"));
    share->setEnabled(shareState.enabled);
    share->setToolTip(shareState.toolTip);
    // A push button with a menu opens it when pressed, which is why this one has no clicked
    // connection. The menu is parented to the button because setMenu does not take ownership.
    if (shareState.enabled) {
        auto* menu = new QMenu(share);
        menu->addAction(QStringLiteral("Copy Link"), &model_, &AboutViewModel::copyWebsiteLink);
        menu->addAction(QString::fromUtf8("Send by Email\u2026"), &model_, &AboutViewModel::shareWebsiteByEmail);
        share->setMenu(menu);
    }
    support->addWidget(share);
    support->addStretch(1);
    layout->addWidget(second);
    layout->addStretch(1);
    return row;
}

void AboutView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Told before the refresh, so anything the model changes in this call is displayed even if it
    // sends no signal. Show events can recur, for instance after the window was hidden, so this
    // may run more than once.
    model_.comeOnScreen();
    refresh();
}

// Safe to repeat: the label and icon are overwritten in place and the update row is replaced, so
// nothing piles up.
void AboutView::refresh()
{
    versionLine_->setText(model_.versionLine());
    copyButton_->setIcon(symbolIcon(model_.didCopy() ? "checkmark" : "doc.on.doc", ThemeColors::textSecondary(),
                                    devicePixelRatioF()));
    rebuildUpdateRow();
}

// Replaces the whole row instead of editing it, because its contents differ by kind: nothing, a
// text alone, or a text with a button.
void AboutView::rebuildUpdateRow()
{
    if (updateRow_) {
        // Hidden first so that the old row takes no room beside the new one. Deletion waits for
        // the event loop because this can be reached from a click on the button inside the row, if
        // the model signals a change during that call; destroying the button while it is still
        // emitting would crash.
        updateRow_->hide();
        updateRow_->deleteLater();
        // Cleared before the early return below, so that a later call does not touch the row
        // already due for deletion.
        updateRow_ = nullptr;
    }
    const AboutViewModel::UpdateRow state = model_.updateRow();
    if (state.kind == AboutViewModel::UpdateRow::Kind::none) return;
    updateRow_ = new QWidget(this);
    updateRow_->setObjectName(QStringLiteral("about.updates"));
    auto* row = new QHBoxLayout(updateRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addStretch(1);
    row->addWidget(plainLabel(QStringLiteral("Updates"), textFont(TextStyle::callout), ThemeColors::textPrimary(),
                              updateRow_));
    auto* text = plainLabel(state.text, textFont(TextStyle::callout), ThemeColors::textSecondary(), updateRow_);
    text->setObjectName(QStringLiteral("about.updateStatus"));
    text->setToolTip(state.toolTip);
    row->addWidget(text);
    // Other kinds show their text without a button. Whether it can be pressed is fixed when the
    // row is built and is brought up to date by the next rebuild.
    if (state.kind == AboutViewModel::UpdateRow::Kind::running) {
        auto* check = new QPushButton(QString::fromUtf8("Check for Updates\u2026"), updateRow_);
        check->setObjectName(QStringLiteral("about.checkForUpdates"));
        check->setFont(textFont(TextStyle::callout));
        check->setEnabled(state.canCheck);
        connect(check, &QPushButton::clicked, &model_, &AboutViewModel::checkForUpdates);
        row->addWidget(check);
    }
    row->addStretch(1);
    // The layout moves the row from this view to the strip's own widget, which owns it from here
    // on.
    updateHolder_->addWidget(updateRow_);
}

}  // namespace brackwyn

#include "moc_AboutView.cpp"
