/*
 * Builds the panel's start page as a scrolling column: recent searches first, when there are any,
 * then a grid of example searches and a line of help. Rows and cards are buttons whose symbols and
 * texts are child widgets, and each one gets its action as a closure when it is built. A click
 * runs that closure, which passes the stored query to onPick. The view keeps no selection and does
 * not change its own lists after construction, so new recent searches need a new view.
 */
#include "ui/search/FinderSuggestionsView.h"

#include "ui/kit/Symbols.h"
#include "ui/kit/Text.h"
#include "ui/kit/ThemeColors.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace brackwyn {

namespace {

// The label lies on top of a button, so it lets mouse events through and a click on the text still
// reaches the row or card.
QLabel* passiveLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* label = plainLabel(text, font, color, parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The pixmap is rendered once, at the device pixel ratio the parent has during construction.
QLabel* suggestionSymbol(const std::string& symbol, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(Symbols::pixmap(symbol, size, color, parent->devicePixelRatioF()));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The card's symbol on a 28-point tile of its colour at 14 %.
class TintedSymbol : public QWidget {
public:
    TintedSymbol(std::string symbol, QColor color, QWidget* parent) : QWidget(parent), symbol_(std::move(symbol)), color_(color)
    {
        setFixedSize(28, 28);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ThemeColors::withOpacity(color_, 0.14));
        painter.drawRoundedRect(QRectF(rect()), 7, 7);
        // Integer division places the 15-point glyph at 6 in the 28-point tile, (28 - 15) / 2,
        // which leaves 7 on the right and at the bottom.
        const int glyph = 15;
        // Fetched on each paint with the current device pixel ratio, so the symbol follows the
        // widget to a screen of another density.
        painter.drawPixmap(QRect((width() - glyph) / 2, (height() - glyph) / 2, glyph, glyph),
                           Symbols::pixmap(symbol_, glyph, color_, devicePixelRatioF()));
    }

private:
    std::string symbol_;
    QColor color_;
};

// Section titles stand beside the buttons rather than on them, so they do not need passiveLabel.
QLabel* sectionTitle(const QString& text, QWidget* parent)
{
    return plainLabel(text, textFont(TextStyle::caption, QFont::Bold), ThemeColors::textSecondary(), parent);
}

}  // namespace

SuggestionRow::SuggestionRow(const QString& title, std::string symbol, std::function<void()> action, QWidget* parent)
    : SidebarRowButton(32, parent)
{
    QHBoxLayout* row = contentLayout();
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(6);
    row->addWidget(suggestionSymbol(symbol, 13, ThemeColors::textPrimary(), this));
    title_ = passiveLabel(title, textFont(TextStyle::body), ThemeColors::textPrimary(), this);
    // The stretch gives the title the width the symbol leaves over.
    row->addWidget(title_, 1);
    // The visible text belongs to a child label, so the button needs its name set for assistive
    // tools.
    setAccessibleName(title);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        // Calling an empty std::function throws, so a row built without an action ignores the
        // click.
        if (action) action();
    });
}

QString SuggestionRow::titleText() const { return title_->text(); }

SuggestionCard::SuggestionCard(const FinderSuggestion& suggestion, std::function<void()> action, QWidget* parent)
    : SidebarRowButton(44, parent), query_(suggestion.query)
{
    QHBoxLayout* row = contentLayout();
    // The chrome insets 10 left and right; the card's own padding is 8.
    row->setContentsMargins(-2, 8, -2, 8);
    row->setSpacing(10);
    // The tile keeps its fixed size and is centred against the two lines of text, while the column
    // beside it takes the remaining width.
    row->addWidget(new TintedSymbol(suggestion.symbol, suggestion.color, this), 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    column->addWidget(passiveLabel(suggestion.title, textFont(TextStyle::callout, QFont::Medium),
                                   ThemeColors::textPrimary(), this));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font brings its own size, so it is set to the caption's. pixelSize() is
    // -1 for a font sized in points, so this relies on textFont giving sizes in pixels.
    mono.setPixelSize(textFont(TextStyle::caption).pixelSize());
    column->addWidget(passiveLabel(QString::fromStdString(suggestion.query), mono, ThemeColors::textTertiary(), this));
    row->addLayout(column, 1);
    setAccessibleName(suggestion.title);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

// The query is what a click sends and the title is only what the card shows: the card titled "Code
// files named “about”" sends "about code". The list is built on the first call and shared
// afterwards, so the theme orange in it is the one read at that moment.
const std::vector<FinderSuggestion>& FinderSuggestionsView::defaultSuggestions()
{
    static const std::vector<FinderSuggestion> list{
        {"videos from last week", QStringLiteral("Videos from last week"), "film.fill", QColor::fromRgbF(0.302f, 0.478f, 0.941f)},
        {"installers", QStringLiteral("Installers & disk images"), "archivebox.fill", QColor::fromRgbF(0.851f, 0.282f, 0.247f)},
        {"screenshots this week", QStringLiteral("Screenshots this week"), "camera.viewfinder",
         QColor::fromRgbF(0.761f, 0.478f, 0.149f)},
        {"pdfs larger than 500 mb", QStringLiteral("PDFs larger than 500 MB"), "doc.text.fill",
         QColor::fromRgbF(0.549f, 0.4f, 0.941f)},
        {"largest files in downloads", QStringLiteral("Largest files in Downloads"), "arrow.down.circle.fill",
         ThemeColors::orange()},
        {"about code", QString::fromUtf8("Code files named \u201Cabout\u201D"), "chevron.left.forwardslash.chevron.right",
         QColor::fromRgbF(0.243f, 0.62f, 0.306f)},
    };
    return list;
}

FinderSuggestionsView::FinderSuggestionsView(std::vector<std::string> recentSearches,
                                             std::function<void(const std::string&)> onPick,
                                             std::function<void()> onClearRecents, QWidget* parent)
    : QScrollArea(parent), recentSearches_(std::move(recentSearches))
{
    setFrameShape(QFrame::NoFrame);
    // The content widget follows the viewport's width, which suits a page whose horizontal scroll
    // bar is off.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(18);

    // Without recent searches the whole section is left out, heading included, and clear_ stays
    // null.
    if (!recentSearches_.empty()) {
        auto* section = new QVBoxLayout;
        section->setSpacing(6);
        auto* header = new QHBoxLayout;
        header->addWidget(sectionTitle(QStringLiteral("Recent"), content));
        header->addStretch(1);
        clear_ = new QPushButton(QStringLiteral("Clear"), content);
        clear_->setFlat(true);
        clear_->setFont(textFont(TextStyle::caption));
        clear_->setCursor(Qt::PointingHandCursor);
        // The click only reports; the rows stay in place until the owner of the view acts on it.
        connect(clear_, &QPushButton::clicked, this, [onClearRecents] {
            if (onClearRecents) onClearRecents();
        });
        header->addWidget(clear_);
        section->addLayout(header);
        for (const std::string& text : recentSearches_) {
            // The row shows the decoded text, but the closure keeps its own copy of the original
            // string and passes that to onPick, so the search runs on what was stored. onPick is
            // copied too, because the constructor's parameter is gone by the time of a click.
            auto* row = new SuggestionRow(displayText(text), "clock", [onPick, text] {
                if (onPick) onPick(text);
            }, content);
            // rows_ and cards_ only refer to the widgets; content is their parent and deletes
            // them.
            rows_.push_back(row);
            section->addWidget(row);
        }
        column->addLayout(section);
    }

    auto* examples = new QVBoxLayout;
    examples->setSpacing(6);
    examples->addWidget(sectionTitle(QStringLiteral("Try a smart search"), content));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    int index = 0;
    for (const FinderSuggestion& suggestion : defaultSuggestions()) {
        auto* card = new SuggestionCard(suggestion, [onPick, query = suggestion.query] {
            if (onPick) onPick(query);
        }, content);
        cards_.push_back(card);
        // Fills the grid row by row in two columns: index 3 goes to row 1, column 1, and the six
        // examples take three rows.
        grid->addWidget(card, index / 2, index % 2);
        ++index;
    }
    // Equal stretch lets both columns share the spare width evenly, whatever the length of their
    // titles.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(0, 10);
    grid->setColumnMinimumWidth(1, 10);
    examples->addLayout(grid);
    QLabel* help = plainLabel(QString::fromUtf8("Plain words become filters: \u201Cvideos\u201D, \u201Clast week\u201D, "
                                                "\u201Cfrom 2 sept\u201D, \u201Clarger than 1 gb\u201D, "
                                                "\u201Cin downloads\u201D, \u201Cnot pdf\u201D, \u201Cnewest\u201D."),
                              textFont(TextStyle::caption), ThemeColors::textTertiary(), content);
    help->setWordWrap(true);
    help->setContentsMargins(0, 2, 0, 0);
    examples->addWidget(help);
    column->addLayout(examples);
    // When the viewport is taller than the page, this stretch takes the spare height and the
    // sections stay at the top.
    column->addStretch(1);
    // content had no parent until now; the scroll area takes ownership of it here. Its layout must
    // already be in place, since a layout added after setWidget would not size it properly.
    setWidget(content);
    viewport()->setAutoFillBackground(false);
}

}  // namespace brackwyn

#include "moc_FinderSuggestionsView.cpp"
