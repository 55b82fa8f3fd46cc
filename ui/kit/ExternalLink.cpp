/*
 * Draws a web link as a button and reports it to screen readers as a link. A mouse click, the
 * keyboard and the accessible press action all end in the clicked signal, which passes the
 * destination to the opener given at construction. The hovered_ flag pairs each pushed pointing
 * hand with one pop, even when the link is destroyed under the pointer. The rest dresses ordinary
 * buttons as links and lays out the row of legal links.
 */
#include "ui/kit/ExternalLink.h"

#include "ui/kit/Cursors.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

namespace brackwyn {

namespace {

constexpr int arrowSize = 11;
constexpr int gap = 3;

// A screen reader announces the link as a link, not as a button: its name
// the visible text, its description where it leads, pressing it opens it.
class AccessibleLink : public QAccessibleWidget {
public:
    explicit AccessibleLink(ExternalLink* link) : QAccessibleWidget(link, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override
    {
        const auto* link = static_cast<const ExternalLink*>(widget());
        if (t == QAccessible::Name) return link->accessibleName();
        if (t == QAccessible::Description) return link->accessibleDescription();
        if (t == QAccessible::Value) return link->destination().toString(QUrl::FullyEncoded);
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        // Goes through click(), so a screen reader's press takes the same route as the mouse.
        if (name == pressAction()) static_cast<ExternalLink*>(widget())->click();
    }
};

// Qt offers class names to the installed factories in turn; null lets it try further. The name
// check is what makes the cast below valid.
QAccessibleInterface* linkFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("brackwyn::ExternalLink") && object && object->isWidgetType())
        return new AccessibleLink(static_cast<ExternalLink*>(object));
    return nullptr;
}

}  // namespace

ExternalLink::ExternalLink(QUrl destination, std::optional<QString> title, QWidget* parent, UrlOpener open)
    : QAbstractButton(parent), destination_(std::move(destination)), title_(std::move(title)), open_(std::move(open))
{
    // A function's static is initialised once, so the factory is installed with the first link and
    // not again for later ones.
    static const bool registered = [] {
        QAccessible::installFactory(linkFactory);
        return true;
    }();
    (void)registered;
    // Tab reaches the link, but a mouse click does not take the focus from where it was.
    setFocusPolicy(Qt::TabFocus);
    setToolTip(QStringLiteral("Opens ") + destination_.toString(QUrl::FullyEncoded) +
               QStringLiteral(" in your browser"));
    setAccessibleName(visibleText());
    setAccessibleDescription(QStringLiteral("Opens in your browser"));
    // Held at the size hint, so a layout cannot stretch the clickable area beyond the text and
    // arrow.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (open_) open_(destination_);
    });
}

ExternalLink::~ExternalLink()
{
    // A link that goes away under the pointer still pops its cursor.
    if (hovered_) Cursors::setPointingHandCursor(false);
}

// Host "h", port 8080 and path "/docs/" give "h:8080/docs"; with the path "/" alone the result is
// "h:8080".
QString ExternalLink::displayText(const QUrl& url)
{
    QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty()) return url.toString(QUrl::FullyEncoded);
    // The port is -1 when the address names none, so one that is written out shows even if it is
    // the scheme's default.
    if (url.port() >= 0) host += QLatin1Char(':') + QString::number(url.port());
    QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty() || path == QLatin1String("/")) return host;
    if (path.endsWith(QLatin1Char('/'))) path.chop(1);
    return host + path;
}

QString ExternalLink::visibleText() const { return title_ ? *title_ : displayText(destination_); }

// Text 80 pixels wide gives 80 + 3 + 11 + 1 = 95. The height is at least the arrow's, so a small
// font does not clip it.
QSize ExternalLink::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(visibleText()) + gap + arrowSize + 1, std::max(metrics.height(), arrowSize)};
}

void ExternalLink::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor color = palette().color(QPalette::Link);
    QFont underlined = font();
    underlined.setUnderline(true);
    p.setFont(underlined);
    p.setPen(color);
    const QFontMetrics metrics(underlined);
    const QString text = visibleText();
    const int textWidth = metrics.horizontalAdvance(text);
    p.drawText(QRect(0, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    const QPixmap arrow = Symbols::pixmap("arrow.up.right.square", arrowSize, color, devicePixelRatioF());
    // Centred vertically: in a height of 17 the arrow starts at 3.
    p.drawPixmap(QPointF(textWidth + gap, (height() - arrowSize) / 2.0), arrow);
    if (hasFocus()) {
        p.setPen(QPen(color, 1, Qt::DotLine));
        // A one pixel outline reaches one pixel past its rectangle on the right and at the bottom,
        // so both sides are pulled in.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void ExternalLink::enterEvent(QEnterEvent* event)
{
    // A second enter without a leave must not push another cursor, as only one would be popped.
    if (!hovered_) {
        hovered_ = true;
        Cursors::setPointingHandCursor(true);
    }
    QAbstractButton::enterEvent(event);
}

void ExternalLink::leaveEvent(QEvent* event)
{
    if (hovered_) {
        hovered_ = false;
        Cursors::setPointingHandCursor(false);
    }
    QAbstractButton::leaveEvent(event);
}

void TrailingIconLabelStyle::apply(QAbstractButton* button)
{
    // Right to left puts the icon after the title; the title itself keeps
    // reading left to right.
    button->setLayoutDirection(Qt::RightToLeft);
    button->setIconSize(QSize(arrowSize, arrowSize));
    // Appended, so the rules already set on the button stay.
    button->setStyleSheet(button->styleSheet() + QStringLiteral("QPushButton { padding-left: 10px; padding-right: 10px; }"));
}

void ExternalLinkButtonLabel::applyTo(QAbstractButton* button) const
{
    // Button text treats an ampersand as a shortcut mark, hence the call; the accessible name
    // takes the title unchanged.
    button->setText(withoutMnemonics(title));
    button->setIcon(Symbols::icon("arrow.up.right.square"));
    button->setAccessibleName(title);
    TrailingIconLabelStyle::apply(button);
}

LegalLinks::LegalLinks(const AppLinks& links, const QString& identifier, QWidget* parent, UrlOpener open)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    // A missing address returns before any widget is made, so the row's spacing is not spent on
    // it. Each link gets its own copy of the opener.
    const auto add = [&](const std::optional<QUrl>& url, const char* title, const char* suffix) {
        if (!url) return;
        auto* link = new ExternalLink(*url, QString::fromUtf8(title), this, open);
        link->setFont(textFont(TextStyle::callout));
        link->setObjectName(identifier + QLatin1String(suffix));
        row->addWidget(link);
    };
    add(links.privacyPolicy, "Privacy Policy", ".privacyPolicy");
    add(links.terms, "Terms of Service", ".terms");
    // Takes up the spare width, so the links stay together at the row's start.
    row->addStretch();
}

// Asks only whether an address is present, the same test that add makes, so true means the row has
// at least one link.
bool LegalLinks::hasLinks(const AppLinks& links) { return links.privacyPolicy || links.terms; }

}  // namespace brackwyn

#include "moc_ExternalLink.cpp"
