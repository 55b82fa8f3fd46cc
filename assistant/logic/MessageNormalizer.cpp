/*
 * Prepares typed messages for phrase matching and sorts them into disk questions and small talk. A
 * message is split into lower-case words, each word is repaired towards a small vocabulary, and
 * NormalizedWords keeps the result both as a list and as one space-padded string in which whole
 * phrases are searched. Phrase tables must therefore be written in the form the splitting and
 * repair produce. Edit distances are counted in user-perceived characters, not bytes.
 */
#include "assistant/logic/MessageNormalizer.h"

#include "assistant/facts/RawNames.h"
#include "assistant/model/TextSegments.h"
#include "search/QueryText.h"

#include <QString>

#include <algorithm>
#include <array>
#include <unordered_set>

namespace brackwyn {

namespace {

constexpr RawNames::Table<AgentIntent, 2> kIntentNames{{
    {AgentIntent::diskQuestion, "diskQuestion"},
    {AgentIntent::smallTalk, "smallTalk"},
}};

// Real words that look like typos of vocabulary words and stay as typed.
constexpr std::array<std::string_view, 74> kKnownWords{
    "delay",  "delta",   "delhi",   "deli",   "delight", "deluxe", "delivery", "deliver", "delegate", "delete",
    "the",    "than",    "then",    "them",   "they",    "thus",   "cat",      "car",     "fan",      "fine",
    "find",   "fire",    "filed",   "fill",   "insider", "shave",  "save",     "sale",    "wheat",    "whet",
    "whit",   "whom",    "with",    "wish",   "has",     "had",    "safety",   "spice",   "spade",    "trace",
    "track",  "cleaner", "clear",   "folk",   "fold",    "older",  "remote",   "removed", "same",     "case",
    "cave",   "wave",    "sage",    "these",  "those",   "where",  "were",     "when",    "shot",     "slow",
    "state",  "stake",   "crash",   "purse",  "tree",    "tile",   "pile",     "mile",    "kept",     "his",
    "hat",    "fee",     "icons",   "item"};

// The words typos are repaired to, in order of preference.
constexpr std::array<std::string_view, 40> kVocabulary{
    "delete",   "remove",     "uninstall", "trash",     "erase", "clean",   "cleanup", "purge",  "folder",
    "folders",  "file",       "files",     "inside",    "biggest", "largest", "space", "storage", "safe",
    "collector", "stage",     "unstage",   "what",      "which", "this",    "that",    "here",   "there",
    "can",      "should",     "free",      "keep",      "items", "things",  "stuff",   "everything",
    "anything", "something",  "show",      "find",      "check"};

// Words and phrases that make a message a question about the disk. The
// folder of installed JavaScript packages is held in its split form: words
// split at underscores, so only that form can ever match.
constexpr std::array<std::string_view, 81> kDiskWords{
    "delete",   "deleting",  "deleted",    "remove",     "removing",   "trash",       "clean",      "cleanup",
    "clear",    "erase",     "purge",      "safe",       "unsafe",     "space",       "storage",    "disk",
    "drive",    "size",      "big",        "bigger",     "biggest",    "large",       "largest",    "huge",
    "gb",       "mb",        "kb",         "tb",         "gigabytes",  "megabytes",   "free",       "keep",
    "need",     "needed",    "backup",     "back up",    "recover",    "restore",     "folder",     "folders",
    "file",     "files",     "inside",     "contain",    "contains",   "cache",       "caches",     "app",
    "apps",     "application", "project",  "download",   "downloads",  "video",       "videos",     "photo",
    "photos",   "document",  "documents",  "old",        "unused",     "used",        "use",        "using",
    "what is this", "what's this", "what is it", "what's it", "what is that", "who made", "xcode", "android",
    "docker",   "simulator", "emulator",   "library",    "system",     "mac",         "macos",      "collector",
    "node modules"};

// Consulted only after the disk words, so a greeting in front of a real question does no harm.
constexpr std::array<std::string_view, 46> kSmallTalk{
    "hi",      "hii",       "hello",      "hey",        "heya",          "hiya",           "yo",
    "sup",     "howdy",     "hola",       "namaste",    "good morning",  "good afternoon", "good evening",
    "good night", "thanks", "thank you",  "thank u",    "thx",           "ty",             "cheers",
    "great",   "awesome",   "cool",       "nice",       "ok",            "okay",           "lol",
    "haha",    "hahaha",    "wow",        "bye",        "goodbye",       "see you",        "who are you",
    "what are you", "what can you do", "how are you", "how's it going", "are you there", "joke",
    "tell me a joke", "love you", "you're funny", "you are funny", "help"};

// Subjects outside the disk share the small-talk intent; there is no separate case for them.
constexpr std::array<std::string_view, 13> kOffTopic{
    "weather", "joke",  "news",  "recipe",    "movie recommendation", "football",       "cricket",
    "song lyrics", "poem", "story", "your name", "how old are you",   "meaning of life"};

// Built once, on first use. The views it holds point at string literals, so they stay valid for
// the whole run.
const std::unordered_set<std::string_view>& knownWords()
{
    static const std::unordered_set<std::string_view> set(kKnownWords.begin(), kKnownWords.end());
    return set;
}

bool isVocabulary(std::string_view word)
{
    return std::find(kVocabulary.begin(), kVocabulary.end(), word) != kVocabulary.end();
}

// substr shortens the count when the text is shorter than the prefix, so a short text compares
// unequal instead of reading past its end.
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// Counts insertions, deletions, substitutions and exchanges of two neighbours, at a cost of one
// each. When either side is empty, the length of the other is the answer.
std::size_t distance(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    if (n == 0) return m;
    if (m == 0) return n;
    // Three rows of the table: the one before the previous is what an
    // exchange of two neighbours looks back at.
    std::vector<std::size_t> before(m + 1), previous(m + 1), row(m + 1);
    // The row for an empty `a`: reaching j characters takes j insertions.
    for (std::size_t j = 0; j <= m; ++j) previous[j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost});
            // Without this step "flie" would be two edits from "file" and, at four letters, beyond
            // the one edit fixWord allows. `before` is read only from the second row on, when it
            // holds the row two back.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        // Moves both rows down by one without copying. The finished row ends up in `previous`,
        // which is why the result is read there; `row` receives the oldest values, which the next
        // round overwrites.
        std::swap(before, previous);
        std::swap(previous, row);
    }
    return previous[m];
}

}  // namespace

std::string_view rawValue(AgentIntent intent)
{
    return RawNames::nameOf(kIntentNames, intent);
}

std::optional<AgentIntent> agentIntent(std::string_view raw)
{
    return RawNames::valueOf(kIntentNames, raw);
}

std::vector<std::string> IntentDetector::words(std::string_view text)
{
    const QString lower = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower();
    std::vector<std::string> out;
    QString word;
    const auto flush = [&] {
        if (word.isEmpty()) return;
        const QByteArray bytes = word.toUtf8();
        out.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        word.clear();
    };
    for (char32_t c : TextSegments::codePoints(lower)) {
        if (c == U'\u2019') c = U'\'';
        // Keeping marks holds a letter and a separately encoded accent together; otherwise the
        // word would break in two.
        if (c == U'\'' || QChar::isLetterOrNumber(c) || QChar::isMark(c)) {
            TextSegments::append(word, c);
        } else {
            flush();
        }
    }
    flush();
    return out;
}

std::size_t MessageNormalizer::editDistance(std::string_view a, std::string_view b)
{
    return distance(QueryText::graphemes(a), QueryText::graphemes(b));
}

// Expects a lower-case word, as words() delivers it, since the tables are in lower case. The
// checks that leave a word alone come first, then the prefix shortcuts, then the search through
// the vocabulary.
std::string MessageNormalizer::fixWord(std::string_view word)
{
    const std::vector<std::string> chars = QueryText::graphemes(word);
    const std::size_t length = chars.size();
    if (length < 3) return std::string(word);
    // Must come before the shortcuts: "delivery" begins with "del" and would otherwise turn into
    // "delete".
    if (knownWords().contains(word) || isVocabulary(word)) return std::string(word);
    // Words with a digit or an apostrophe, such as "mp4" or "don't", are left as typed.
    for (const auto& c : chars)
        if (!QueryText::isLetter(c)) return std::string(word);

    // Catches misspellings too far off for the distance search, and inflected forms as well:
    // "deleted" and "deleting" both become "delete", so the tense is lost to later matching.
    if (length >= 5 && length <= 9 && (startsWith(word, "del") || startsWith(word, "dle"))) return "delete";
    // A word with this beginning never reaches the vocabulary search. "remvoe" is one exchange
    // away and becomes "remove"; "remember" is four edits away and stays.
    if (length >= 5 && (startsWith(word, "rem") || startsWith(word, "rmo")))
        return distance(chars, {"r", "e", "m", "o", "v", "e"}) <= 3 ? "remove" : std::string(word);
    if (length > 5 && (startsWith(word, "unin") || startsWith(word, "unis"))) return "uninstall";
    // Takes the letters in any order before the final "at": "hwaat" is two edits from "what", more
    // than its five letters would be allowed below.
    if (length <= 6 && word.ends_with("at") && word.find('w') != std::string_view::npos &&
        word.find('h') != std::string_view::npos && word.find('a') != std::string_view::npos)
        return "what";

    // Short words get one edit, because two would turn too many of them into something else; from
    // seven letters on two are allowed, so "evrythng" still becomes "everything".
    const std::size_t allowed = length <= 6 ? 1 : 2;
    std::optional<std::string_view> best;
    std::size_t bestDistance = 0;
    for (const std::string_view candidate : kVocabulary) {
        // The vocabulary is plain ASCII: one character per byte.
        const std::size_t gap = candidate.size() > length ? candidate.size() - length : length - candidate.size();
        // The difference in length is a lower bound for the distance, and no more than two edits
        // are ever allowed, so this skips work without losing a match.
        if (gap > 2) continue;
        std::vector<std::string> candidateChars;
        for (const char c : candidate) candidateChars.emplace_back(1, c);
        const std::size_t d = distance(chars, candidateChars);
        if (d > allowed) continue;
        // The strict comparison leaves a tie with the earlier entry, which is how the order of the
        // vocabulary sets preference: "filee" is one edit from both "file" and "files" and becomes
        // "file".
        if (!best || d < bestDistance) {
            best = candidate;
            bestDistance = d;
        }
    }
    return best ? std::string(*best) : std::string(word);
}

// Punctuation does not survive, so a caller that cares about a question mark must look at the
// original message.
std::string MessageNormalizer::normalize(std::string_view text)
{
    std::string out;
    for (const auto& word : IntentDetector::words(text)) {
        if (!out.empty()) out += ' ';
        out += fixWord(word);
    }
    return out;
}

NormalizedWords::NormalizedWords(std::string_view message)
    : words(IntentDetector::words(MessageNormalizer::normalize(message)))
{
    // A space before and after each word lets contains() find a phrase at either end of the
    // message just as in the middle.
    padded = " ";
    for (const auto& w : words) {
        padded += w;
        padded += ' ';
    }
}

// The added spaces confine a match to whole words: "stage" is not found in "unstage". The phrase
// needs single spaces between its words, as in the padded text.
bool NormalizedWords::contains(std::string_view phrase) const
{
    std::string needle;
    needle.reserve(phrase.size() + 2);
    needle += ' ';
    needle += phrase;
    needle += ' ';
    return padded.find(needle) != std::string::npos;
}

// The order decides mixed messages: "tell me a joke about my files" is a disk question because of
// "files". A message without words is small talk, while one that matches no table falls through to
// a disk question.
AgentIntent IntentDetector::detect(std::string_view message)
{
    const NormalizedWords m(message);
    if (m.words.empty()) return AgentIntent::smallTalk;
    if (m.containsAny(kDiskWords)) return AgentIntent::diskQuestion;
    if (m.containsAny(kSmallTalk)) return AgentIntent::smallTalk;
    if (m.containsAny(kOffTopic)) return AgentIntent::smallTalk;
    return AgentIntent::diskQuestion;
}

}  // namespace brackwyn
