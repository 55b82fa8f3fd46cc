/*
 * Turns a search that has nothing to list yet into wording, and that wording into views. The two
 * progress functions only build a FinderSearchingContent from the values they are given, so they
 * need no widget, and loaderOptions then maps that content onto the shared loader. The request for
 * more letters skips the struct and words itself from the number of letters still missing.
 */
#include "ui/search/FinderSearchStates.h"

#include "config/Formatting.h"
#include "config/Settings.h"
#include "ui/kit/Text.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace brackwyn {

namespace FinderSearchContents {

QString shownQuery(std::string_view text)
{
    const QString decoded = displayText(text);
    // size() counts UTF-16 units, so text of exactly 200 units comes back whole, without the
    // ellipsis.
    if (decoded.size() <= shownQueryLength) return decoded;
    // Cut between characters as the person sees them, never inside one.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, decoded);
    graphemes.setPosition(shownQueryLength);
    // When position 200 falls inside a character, such as a surrogate pair in units 199 and 200
    // counted from zero, the cut moves back to 199. toPreviousBoundary answers -1 if it finds no
    // boundary, which the max below turns into 0.
    const qsizetype cut = graphemes.isAtBoundary() ? shownQueryLength : graphemes.toPreviousBoundary();
    return decoded.left(std::max<qsizetype>(cut, 0)) + QChar(0x2026);
}

FinderSearchingContent preparing(bool isScanInProgress)
{
    if (isScanInProgress) {
        return {QString::fromUtf8("Catching up with the scan\u2026"),
                QStringLiteral("Lining up the names found so far. Results appear in a moment."),
                LoadingQuips::indexing()};
    }
    return {QString::fromUtf8("Getting the index ready\u2026"),
            QStringLiteral("Lining up every file name so searches are instant."), LoadingQuips::indexing()};
}

FinderSearchingContent searching(FinderSearchScope scope, std::int64_t indexedCount, std::string_view queryText)
{
    QString place;
    // Only this scope mentions indexedCount: 1 reads "item", and other counts, 0 included, read
    // "items". Other scopes are named by their title.
    if (scope == FinderSearchScope::thisMac) {
        place = QString::fromStdString(USNumberFormat::format(indexedCount)) +
                (indexedCount == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
    } else {
        place = QString::fromStdString(title(scope));
    }
    // Trimming comes before the cut in shownQuery, so leading blanks do not use up its 200 units.
    const std::string_view trimmed = SettingsText::trimSpacesAndTabs(queryText);
    return {QStringLiteral("Searching ") + place + QString::fromUtf8("\u2026"),
            QString::fromUtf8("Looking for \u201C") + shownQuery(trimmed) + QString::fromUtf8("\u201D."),
            LoadingQuips::search()};
}

}  // namespace FinderSearchContents

namespace {

// A free function, so that the constructor below can hand the base its finished options from the
// initializer list.
LoadingStatusView::Options loaderOptions(const FinderSearchingContent& content)
{
    LoadingStatusView::Options options;
    options.title = content.title;
    options.detail = content.message;
    options.quips = content.quips;
    options.loaderSize = 96;
    options.systemImage = "magnifyingglass";
    options.interval = std::chrono::milliseconds(2800);
    options.style = LoadingStatusView::Style::regular;
    return options;
}

}  // namespace

FinderSearchingView::FinderSearchingView(const FinderSearchingContent& content, QWidget* parent,
                                         LoadingStatusEnvironment environment)
    : LoadingStatusView(loaderOptions(content), parent, std::move(environment))
{
    setObjectName(QStringLiteral("finder.searching"));
}

QString FinderKeepTypingView::description(int remaining)
{
    // Only 1 takes the singular; another value is printed as it is, so 2 gives "2 more letters".
    if (remaining == 1) return QStringLiteral("One more letter and I'll go digging. I'm fast, not psychic.");
    return QString::number(remaining) + QStringLiteral(" more letters and I'll go digging. I'm fast, not psychic.");
}

// description is static, so it can be called here before the base class is constructed.
FinderKeepTypingView::FinderKeepTypingView(int remaining, QWidget* parent)
    : ContentUnavailableView("character.cursor.ibeam", QString::fromUtf8("Keep typing\u2026"), description(remaining),
                             std::nullopt, parent)
{
    setObjectName(QStringLiteral("finder.keepTyping"));
}

}  // namespace brackwyn

#include "moc_FinderSearchStates.cpp"
