#pragma once

// What the search panel shows before anything is typed: the recent
// searches with "Clear", and six example searches that teach the query
// language. It holds no model: picking an entry and "Clear" go to the two
// actions it was given.

#include "ui/kit/SidebarRowChrome.h"

#include <QColor>
#include <QScrollArea>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace brackwyn {

struct FinderSuggestion {
    std::string query;
    QString title;
    std::string symbol;
    QColor color;
};

// One recent search: the "clock" symbol and the text, a sidebar-style row.
class SuggestionRow : public SidebarRowButton {
    Q_OBJECT
public:
    SuggestionRow(const QString& title, std::string symbol, std::function<void()> action, QWidget* parent = nullptr);
    QString titleText() const;

private:
    QLabel* title_;
};

// One example search: a tinted symbol, the title and the query it types.
class SuggestionCard : public SidebarRowButton {
    Q_OBJECT
public:
    SuggestionCard(const FinderSuggestion& suggestion, std::function<void()> action, QWidget* parent = nullptr);
    const std::string& query() const { return query_; }

private:
    std::string query_;
};

class FinderSuggestionsView : public QScrollArea {
    Q_OBJECT
public:
    FinderSuggestionsView(std::vector<std::string> recentSearches, std::function<void(const std::string&)> onPick,
                          std::function<void()> onClearRecents, QWidget* parent = nullptr);

    static const std::vector<FinderSuggestion>& defaultSuggestions();

    const std::vector<std::string>& recentSearches() const { return recentSearches_; }
    // Null without recent searches.
    QPushButton* clearButton() const { return clear_; }
    std::vector<SuggestionRow*> recentRows() const { return rows_; }
    std::vector<SuggestionCard*> cards() const { return cards_; }

private:
    std::vector<std::string> recentSearches_;
    QPushButton* clear_ = nullptr;
    std::vector<SuggestionRow*> rows_;
    std::vector<SuggestionCard*> cards_;
};

}  // namespace brackwyn
