/*
 * Turns search text into a query in two passes over one token list. tokenizeSearchQuery cuts the
 * text into lower-case words and into tokens that point back at those words. parseSearchQuery then
 * walks the tokens from left to right, offers the unquoted ones to the recognisers and marks what
 * a match covers. collectTerms runs last, because it needs the finished marks to tell name words
 * from words a filter has used. The marks are indexed by token, so the token list must not change
 * while it is parsed.
 */
#include "search/QueryParser.h"

#include "search/QueryText.h"
#include "search/QueryVocabulary.h"
#include "search/SizeRecognizer.h"
#include "search/TemporalRecognizer.h"

#include <algorithm>
#include <array>

namespace brackwyn {

using Value = FinderSearchQuery::Filter::Value;

// The view points into the token's own string, so it holds only while the token list is unchanged.
// Recognisers look ahead past the end without testing first and rely on the range check here.
std::optional<std::string_view> ParseContext::word(int index) const
{
    if (index < 0 || index >= tokenCount()) return std::nullopt;
    const QueryToken& token = tokens[static_cast<std::size_t>(index)];
    if (token.isQuoted) return std::nullopt;
    return std::string_view(token.text);
}

bool ParseContext::isWord(int index, std::string_view text) const
{
    const auto w = word(index);
    return w && *w == text;
}

namespace {

bool isQuotationMark(std::string_view grapheme)
{
    return grapheme == "\"" || grapheme == "\u201C" || grapheme == "\u201D";
}

bool isOperatorToken(std::string_view text)
{
    return QueryVocabulary::operatorTokens().contains(text);
}

bool isConnector(const QueryToken& token)
{
    return !token.isQuoted && (token.text == "or" || token.text == "|");
}

}  // namespace

// All tokens made here carry the same position, so the parts of one typed word lead back to it
// when a filter records its source. "size:>=10mb" gives "size:", ">=" and "10mb".
void tokenizeWord(std::string_view word, int position, std::vector<QueryToken>& tokens)
{
    std::string_view s = word;
    auto append = [&](std::string_view text) { tokens.push_back(QueryToken{std::string(text), position, false}); };

    while (!s.empty() && (s.back() == ',' || s.back() == ';' || s.back() == '?' || s.back() == ')'))
        s.remove_suffix(1);
    while (!s.empty() && s.front() == '(') s.remove_prefix(1);
    if (s.empty()) return;

    if (QueryText::startsWith(s, "size:")) {
        append("size:");
        s.remove_prefix(5);
    }
    // Longer operators stand before their own prefixes: with ">" first, ">=5" would leave "=5"
    // behind. The loop takes off one operator at most.
    static constexpr std::array<std::string_view, 8> leadingOperators{">=", "<=", "==", ">", "<", "=", "!", "~"};
    for (std::string_view op : leadingOperators) {
        if (QueryText::startsWith(s, op)) {
            append(op);
            s.remove_prefix(op.size());
            break;
        }
    }
    // A hyphen negates only before a letter: "-draft" becomes "!" and "draft", while "-5" stays
    // whole. Sixteen bytes are enough to see how the second character starts.
    if (s.size() >= 2 && s.front() == '-') {
        const auto characters = QueryText::graphemes(s.substr(0, 16));
        if (characters.size() >= 2 && QueryText::isLetter(characters[1])) {
            append("!");
            s.remove_prefix(1);
        }
    }
    if (const auto range = s.find(".."); range != std::string_view::npos && range > 0) {
        append(s.substr(0, range));
        append("..");
        if (range + 2 < s.size()) append(s.substr(range + 2));
        return;
    }
    if (s.find('|') != std::string_view::npos && s != "|") {
        bool first = true;
        std::size_t begin = 0;
        // Running i one step past the end closes the last piece. Empty pieces add neither text nor
        // connector, so "|cats||dogs" gives "cats", "|" and "dogs".
        for (std::size_t i = 0; i <= s.size(); ++i) {
            if (i < s.size() && s[i] != '|') continue;
            const std::string_view piece = s.substr(begin, i - begin);
            begin = i + 1;
            if (piece.empty()) continue;
            if (!first) append("|");
            append(piece);
            first = false;
        }
        return;
    }
    if (!s.empty()) append(s);
}

TokenizedQuery tokenizeSearchQuery(std::string_view text)
{
    TokenizedQuery out;
    std::string pending;
    bool inPhrase = false;

    auto flush = [&] {
        if (pending.empty()) return;
        out.words.push_back(QueryText::lowercased(pending));
        tokenizeWord(out.words.back(), static_cast<int>(out.words.size()) - 1, out.tokens);
        pending.clear();
    };

    for (const std::string& character : QueryText::graphemes(text)) {
        if (isQuotationMark(character)) {
            if (!inPhrase) {
                flush();
                inPhrase = true;
                continue;
            }
            const std::string phrase = QueryText::trimmingBlanks(QueryText::lowercased(pending));
            const auto pieces = QueryText::splitAtWhiteSpace(phrase);
            // A phrase of white space alone (line breaks are not trimmed as
            // blanks) has no words, and a token needs a word to point at.
            if (!phrase.empty() && !pieces.empty()) {
                // Each word of the phrase enters the word list, but the phrase is one token
                // pointing at the last of them: "annual report" at the start fills positions 0 and
                // 1 and its token has word 1.
                out.words.insert(out.words.end(), pieces.begin(), pieces.end());
                out.tokens.push_back(QueryToken{phrase, static_cast<int>(out.words.size()) - 1, true});
            }
            pending.clear();
            inPhrase = false;
            continue;
        }
        if (inPhrase || !QueryText::isWhiteSpace(character)) pending += character;
        else flush();
    }

    if (!inPhrase) {
        flush();
    } else {
        // An unclosed quotation mark is ignored: its words count one by one.
        for (const std::string& piece : QueryText::splitAtWhiteSpace(pending)) {
            out.words.push_back(QueryText::lowercased(piece));
            tokenizeWord(out.words.back(), static_cast<int>(out.words.size()) - 1, out.tokens);
        }
    }
    return out;
}

// Keeps what no filter consumed. Leftover operators, a stray "size:" and connectors with nothing
// to join are dropped, and a repeated single term is kept once, in the order first typed.
CollectedTerms collectTerms(const std::vector<QueryToken>& tokens, const std::vector<bool>& consumed)
{
    CollectedTerms out;
    const int count = static_cast<int>(tokens.size());
    auto isConsumed = [&](int k) { return k >= 0 && k < static_cast<int>(consumed.size()) && consumed[k]; };
    // A token that may stand beside a connector or an "and".
    auto isPlainNeighbour = [&](int k) {
        if (k < 0 || k >= count) return false;
        const QueryToken& t = tokens[static_cast<std::size_t>(k)];
        return !isConsumed(k) && !isConnector(t) && !isOperatorToken(t.text);
    };

    int i = 0;
    while (i < count) {
        const QueryToken& token = tokens[static_cast<std::size_t>(i)];
        if (isConsumed(i) || isOperatorToken(token.text) || token.text == "size:") {
            ++i;
            continue;
        }
        if (isConnector(token)) {
            ++i;
            continue;
        }
        // "salt and pepper" keeps "and" as a term of its own. Beside a consumed token, an operator
        // or the end of the text it is dropped, as in "pdf and invoice".
        if (!token.isQuoted && token.text == "and" && !(isPlainNeighbour(i - 1) && isPlainNeighbour(i + 1))) {
            ++i;
            continue;
        }
        std::vector<std::string> group{token.text};
        int last = i;
        // Steps over a connector and a word at a time. "cats or dogs or birds" moves last from 0
        // to 2 to 4 and gives one group of three; "cats or" fails the bound and leaves "cats" a
        // plain term.
        while (last + 2 < count && isConnector(tokens[static_cast<std::size_t>(last + 1)])
               && isPlainNeighbour(last + 2)) {
            group.push_back(tokens[static_cast<std::size_t>(last + 2)].text);
            last += 2;
        }
        if (group.size() >= 2) {
            out.alternatives.push_back(std::move(group));
            i = last + 1;
        } else {
            if (std::find(out.terms.begin(), out.terms.end(), token.text) == out.terms.end())
                out.terms.push_back(token.text);
            ++i;
        }
    }
    return out;
}

namespace {

RecognizerResult prepositionStep(const ParseContext& context, int index)
{
    return recognizePrepositionLocation(context, index);
}

using Recognizer = RecognizerResult (*)(const ParseContext&, int);

// The first match wins, so order decides between readings. Kind stands before extension: "doc" is
// known to both and becomes the document kind, while ".doc" reaches the extension step.
constexpr std::array<Recognizer, 8> recognizers{
    recognizeNegation, TemporalRecognizer::recognizeTemporalFilter, recognizeSizeFilter, prepositionStep,
    recognizeRanking,  recognizeScope,                              recognizeKind,       recognizeExtension,
};

}  // namespace

// A phrase is skipped as a starting point and so cannot open a filter, though a negation before it
// may take it as an excluded term. Recognisers see the whole context, consumed tokens included.
FinderSearchQuery parseSearchQuery(std::string_view text, SearchDate now, const SearchCalendar& calendar,
                                   const QLocale& locale)
{
    TokenizedQuery tokenized = tokenizeSearchQuery(text);
    ParseContext context{std::move(tokenized.tokens), now, calendar, locale};
    const std::vector<std::string>& words = tokenized.words;
    const int count = context.tokenCount();
    std::vector<bool> consumed(static_cast<std::size_t>(count), false);
    FinderSearchQuery query;
    std::vector<std::string> extraTerms;

    auto apply = [&](int index, const RecognizerMatch& match) {
        // Every match covers at least its own token, so the walk always advances.
        const int end = std::min(index + std::max(match.consumed, 1), count);
        std::vector<std::string> sourceWords;
        std::vector<int> takenPositions;
        for (int k = index; k < end; ++k) {
            const int position = context.tokens[static_cast<std::size_t>(k)].word;
            // Tokens cut from one word share a position, so "-draft" contributes its source word
            // once, hyphen included.
            if (std::find(takenPositions.begin(), takenPositions.end(), position) != takenPositions.end()) continue;
            takenPositions.push_back(position);
            if (position >= 0 && position < static_cast<int>(words.size()))
                sourceWords.push_back(words[static_cast<std::size_t>(position)]);
        }
        for (const Value& value : match.values) {
            // A value already present is not added again, and the first filter keeps its own
            // source words. The repeated tokens are still marked consumed below, so the second
            // "pdf" in "pdf pdf" does not become a name term.
            const bool known = std::any_of(query.filters.begin(), query.filters.end(),
                                           [&](const auto& f) { return f.value == value; });
            if (!known) query.filters.push_back(FinderSearchQuery::Filter{value, sourceWords});
        }
        extraTerms.insert(extraTerms.end(), match.extraTerms.begin(), match.extraTerms.end());
        for (int k = index; k < end; ++k) consumed[static_cast<std::size_t>(k)] = true;
        return end;
    };

    int i = 0;
    while (i < count) {
        const QueryToken& token = context.tokens[static_cast<std::size_t>(i)];
        if (token.isQuoted) {
            ++i;
            continue;
        }
        RecognizerResult match;
        for (Recognizer recognizer : recognizers) {
            match = recognizer(context, i);
            if (match) break;
        }
        // A place without a preposition counts right after a consumed token: in "pdf downloads"
        // the second word becomes a location, while "downloads" typed alone stays a name term.
        if (!match && i > 0 && consumed[static_cast<std::size_t>(i - 1)]) {
            const auto& bare = QueryVocabulary::bareLocationWords();
            if (const auto found = bare.find(token.text); found != bare.end())
                match = RecognizerMatch{1, {Value::location(found->second)}, {}};
        }
        if (match) i = apply(i, *match);
        else ++i;
    }

    CollectedTerms collected = collectTerms(context.tokens, consumed);
    query.terms = std::move(collected.terms);
    query.alternatives = std::move(collected.alternatives);
    for (const std::string& term : extraTerms)
        if (std::find(query.terms.begin(), query.terms.end(), term) == query.terms.end()) query.terms.push_back(term);
    return query;
}

}  // namespace brackwyn
