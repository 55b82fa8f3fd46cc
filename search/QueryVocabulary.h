#pragma once

// The word tables of the query language and the recognisers that read words
// (negation, places, ranking, the person's own files, kinds, extensions).
// Tables are immutable and built once on first use; every comparison is of
// whole lower-case texts.

#include "search/QueryParser.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brackwyn {

namespace QueryVocabulary {

using WordSet = std::unordered_set<std::string_view>;

const std::unordered_map<std::string_view, SearchKind>& kindSynonyms();
// Kind words in kind order (folder … application).
const std::vector<std::pair<SearchKind, WordSet>>& kindWords();
const WordSet& knownExtensions();
const std::unordered_map<std::string_view, std::vector<std::string>>& extensionGroups();
const std::unordered_map<std::string_view, SearchLocation>& locationWords();
const WordSet& locationPrepositions();
const std::unordered_map<std::string_view, SearchLocation>& bareLocationWords();
const WordSet& negationWords();
const WordSet& recencyVerbs();
const WordSet& scopeFillerWords();
const WordSet& subjectWords();
const WordSet& systemWords();
// Tokens that never become name terms.
const WordSet& operatorTokens();

}  // namespace QueryVocabulary

std::optional<SearchKind> kindForWord(std::string_view word);
std::optional<std::vector<std::string>> extensionsForWord(std::string_view word);
bool isSubjectWord(const ParseContext& context, int index);

struct LocationReading {
    SearchLocation location;
    int covered = 1;
};
std::optional<LocationReading> recognizeLocation(const ParseContext& context, int index);

RecognizerResult recognizePrepositionLocation(const ParseContext& context, int index);
RecognizerResult recognizeNegation(const ParseContext& context, int index);
RecognizerResult recognizeRanking(const ParseContext& context, int index);
RecognizerResult recognizeScope(const ParseContext& context, int index);
RecognizerResult recognizeKind(const ParseContext& context, int index);
RecognizerResult recognizeExtension(const ParseContext& context, int index);

}  // namespace brackwyn
