#pragma once

// What the search panel shows while there is nothing to list yet: the
// progress state (the index being prepared, or a search that has not
// answered) and the request for more letters. The two progress contents
// are pure functions of the model's values.

#include "platform/Clock.h"
#include "search/FinderSearchQuery.h"
#include "ui/kit/ContentUnavailableView.h"
#include "ui/kit/LoadingStatusView.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <string_view>

namespace brackwyn {

struct FinderSearchingContent {
    QString title;
    QString message;
    QStringList quips;
    bool operator==(const FinderSearchingContent&) const = default;
};

namespace FinderSearchContents {
// The typed text as the waiting and empty views quote it: decoded, and cut
// after `shownQueryLength` characters with "…" so that a pasted wall of
// text is never laid out whole (two lines of the view hold far less).
inline constexpr int shownQueryLength = 200;
QString shownQuery(std::string_view text);
// While the name index is prepared.
FinderSearchingContent preparing(bool isScanInProgress);
// While a search runs and has delivered nothing yet; `queryText` is trimmed
// of spaces and tabs here.
FinderSearchingContent searching(FinderSearchScope scope, std::int64_t indexedCount, std::string_view queryText);
}  // namespace FinderSearchContents

// The shared loader with the content's title, message and quips.
class FinderSearchingView : public LoadingStatusView {
    Q_OBJECT
public:
    explicit FinderSearchingView(const FinderSearchingContent& content, QWidget* parent = nullptr,
                                 LoadingStatusEnvironment environment = {});
};

// "Keep typing…" with how many letters are still needed (1 or 2).
class FinderKeepTypingView : public ContentUnavailableView {
    Q_OBJECT
public:
    explicit FinderKeepTypingView(int remaining, QWidget* parent = nullptr);
    static QString description(int remaining);
};

}  // namespace brackwyn
