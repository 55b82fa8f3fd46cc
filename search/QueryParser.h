#pragma once

// The plain-words query language: a tokenizer that splits the typed text into
// words, quoted phrases and operators, and a driver that offers each token to
// a fixed sequence of recognisers. Every text yields a query; words nothing
// recognises become name terms.

#include "search/FinderSearchQuery.h"
#include "search/SearchCalendar.h"

#include <QLocale>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brackwyn {

struct QueryToken {
    std::string text;      // lower case; a phrase keeps its inner white space
    int word = 0;          // position in the word list (a phrase: its last word)
    bool isQuoted = false;

    bool operator==(const QueryToken&) const = default;
};

struct ParseContext {
    std::vector<QueryToken> tokens;
    SearchDate now{};
    SearchCalendar calendar;
    QLocale locale = QLocale::c();

    // The text of an unquoted token; nothing for a quoted one or an index
    // outside the tokens.
    std::optional<std::string_view> word(int index) const;
    // Token `index` exists, is unquoted and reads `text`.
    bool isWord(int index, std::string_view text) const;
    int tokenCount() const { return static_cast<int>(tokens.size()); }
};

struct RecognizerMatch {
    int consumed = 1;
    std::vector<FinderSearchQuery::Filter::Value> values;
    std::vector<std::string> extraTerms;
};

using RecognizerResult = std::optional<RecognizerMatch>;

struct TokenizedQuery {
    std::vector<QueryToken> tokens;
    std::vector<std::string> words;
};

struct CollectedTerms {
    std::vector<std::string> terms;
    std::vector<std::vector<std::string>> alternatives;
};

TokenizedQuery tokenizeSearchQuery(std::string_view text);
void tokenizeWord(std::string_view word, int position, std::vector<QueryToken>& tokens);
CollectedTerms collectTerms(const std::vector<QueryToken>& tokens, const std::vector<bool>& consumed);

FinderSearchQuery parseSearchQuery(std::string_view text, SearchDate now, const SearchCalendar& calendar,
                                   const QLocale& locale);

}  // namespace brackwyn
