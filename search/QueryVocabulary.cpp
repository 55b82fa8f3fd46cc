/*
 * Holds the fixed words of the query language and the recognisers that read them. kindForWord and
 * extensionsForWord turn one word into a kind or extensions, and the recognisers combine such
 * readings with look-ahead through ParseContext. A recogniser returns nothing when the tokens do
 * not fit, or a match whose token count starts at the given index. Negation runs the location,
 * kind and extension readings on the next token and turns them into exclusions, so a change to one
 * of them also changes its negated form.
 */
#include "search/QueryVocabulary.h"

#include "search/QueryText.h"

namespace brackwyn {

using Value = FinderSearchQuery::Filter::Value;

namespace QueryVocabulary {

// Function-local statics: built once on first use, safely when two threads
// get there together.

const std::unordered_map<std::string_view, SearchKind>& kindSynonyms()
{
    // Keys are views of string literals, which outlive the table; a key built at run time would
    // dangle. kindForWord looks here before it searches kindWords.
    static const std::unordered_map<std::string_view, SearchKind> table{
        {"film", SearchKind::video},   {"films", SearchKind::video},  {"footage", SearchKind::video},
        {"pic", SearchKind::image},    {"sound", SearchKind::audio},  {"sounds", SearchKind::audio},
        {"tracks", SearchKind::audio}, {"script", SearchKind::code},  {"scripts", SearchKind::code},
        {"directories", SearchKind::folder},
    };
    return table;
}

const std::vector<std::pair<SearchKind, WordSet>>& kindWords()
{
    static const std::vector<std::pair<SearchKind, WordSet>> table{
        {SearchKind::folder, {"folder", "folders", "dir", "dirs", "directory", "directories"}},
        {SearchKind::document, {"doc", "docs", "document", "documents"}},
        {SearchKind::image, {"image", "images", "photo", "photos", "picture", "pictures", "pics"}},
        {SearchKind::video, {"video", "videos", "movie", "movies", "clips", "recordings"}},
        {SearchKind::audio, {"audio", "music", "song", "songs", "podcast", "podcasts"}},
        {SearchKind::archive, {"archive", "archives", "compressed"}},
        {SearchKind::code, {"code", "source", "developer", "dev"}},
        {SearchKind::application, {"app", "apps", "application", "applications"}},
    };
    return table;
}

const WordSet& knownExtensions()
{
    // Entries are lower case without the dot. "doc" and "app" are kind words too and give the kind
    // when typed bare. An extension missing here can still be typed as ".img" or "ext:img".
    static const WordSet table{
        "pdf",  "doc",  "docx", "pages", "key",  "numbers", "xlsx", "xls",  "csv",  "ppt",   "pptx",
        "rtf",  "epub", "md",   "txt",   "png",  "jpg",     "jpeg", "heic", "heif", "psd",   "gif",
        "tiff", "bmp",  "webp", "svg",   "mov",  "mp4",     "mkv",  "m4v",  "avi",  "webm",  "mpg",
        "mpeg", "mp3",  "m4a",  "wav",   "flac", "aac",     "ogg",  "aiff", "zip",  "dmg",   "pkg",
        "gz",   "tar",  "rar",  "7z",    "iso",  "swift",   "tsx",  "ts",   "js",   "jsx",   "py",
        "json", "css",  "html", "java",  "php",  "yaml",    "yml",  "sql",  "ipynb", "app",
    };
    return table;
}

const std::unordered_map<std::string_view, std::vector<std::string>>& extensionGroups()
{
    static const std::unordered_map<std::string_view, std::vector<std::string>> table{
        {"spreadsheet", {"xlsx", "xls", "numbers", "csv"}},
        {"spreadsheets", {"xlsx", "xls", "numbers", "csv"}},
        {"presentation", {"key", "pptx", "ppt"}},
        {"presentations", {"key", "pptx", "ppt"}},
        {"slides", {"key", "pptx", "ppt"}},
        {"python", {"py"}},
        {"javascript", {"js", "jsx"}},
        {"typescript", {"ts", "tsx"}},
        // What installs software or holds a disk here: ISO and raw disk
        // images, Debian and RPM packages, AppImages, self-extracting
        // ".run" installers, Snap and Flatpak bundles, and the other
        // system's disk images and packages, which people still download.
        {"installer", {"iso", "img", "deb", "rpm", "appimage", "run", "snap", "flatpak", "dmg", "pkg"}},
        {"installers", {"iso", "img", "deb", "rpm", "appimage", "run", "snap", "flatpak", "dmg", "pkg"}},
    };
    return table;
}

const std::unordered_map<std::string_view, SearchLocation>& locationWords()
{
    // Several entries, such as "music" and "pictures", are kind words too. They mean a place after
    // a preposition or "my"; typed alone they give the kind.
    static const std::unordered_map<std::string_view, SearchLocation> table{
        {"home", SearchLocation::home},
        {"desktop", SearchLocation::desktop},
        {"documents", SearchLocation::documents},
        {"downloads", SearchLocation::downloads},
        {"download", SearchLocation::downloads},
        {"movies", SearchLocation::movies},
        {"music", SearchLocation::music},
        {"pictures", SearchLocation::pictures},
        {"applications", SearchLocation::applications},
        {"apps", SearchLocation::applications},
        {"library", SearchLocation::library},
        {"icloud", SearchLocation::iCloud},
        {"trash", SearchLocation::trash},
    };
    return table;
}

const WordSet& locationPrepositions()
{
    static const WordSet table{"in", "from", "inside", "within", "under", "on"};
    return table;
}

const std::unordered_map<std::string_view, SearchLocation>& bareLocationWords()
{
    // parseSearchQuery looks these up only after a consumed token and when no recogniser matched.
    // None of them is a kind word, so no kind reading competes.
    static const std::unordered_map<std::string_view, SearchLocation> table{
        {"downloads", SearchLocation::downloads},
        {"desktop", SearchLocation::desktop},
        {"trash", SearchLocation::trash},
        {"icloud", SearchLocation::iCloud},
    };
    return table;
}

const WordSet& negationWords()
{
    // The tokenizer also makes "!" from a hyphen before a letter, so "-draft" and "not draft" take
    // the same path.
    static const WordSet table{"not", "except", "excluding", "exclude", "without", "no", "!"};
    return table;
}

const WordSet& recencyVerbs()
{
    static const WordSet table{"modified", "changed", "updated", "added",
                               "edited",   "created", "downloaded", "saved"};
    return table;
}

const WordSet& scopeFillerWords()
{
    // recognizeScope steps over these between "my" and a subject without covering them, so
    // "largest" in "my largest videos" can still become a ranking.
    static const WordSet table{"large",  "big",    "huge", "small", "tiny",    "recent",
                               "newest", "latest", "old",  "oldest", "largest", "biggest"};
    return table;
}

const WordSet& subjectWords()
{
    static const WordSet table{"files", "file", "stuff", "screenshots", "screenshot"};
    return table;
}

const WordSet& systemWords()
{
    static const WordSet table{"system", "macos", "os"};
    return table;
}

const WordSet& operatorTokens()
{
    static const WordSet table{">=", "<=", "==", ">", "<", "=", "!", "~", "..", "|"};
    return table;
}

}  // namespace QueryVocabulary

namespace {

// An extension typed on its own: 1 to 12 letters, numbers, "_" or "-".
bool isExtensionText(std::string_view text)
{
    // The limit counts graphemes, not bytes, so an accented letter counts once. A dot inside fails
    // the test, so neither ".tar.gz" nor "ext:tar.gz" is read as an extension.
    const auto characters = QueryText::graphemes(text);
    if (characters.empty() || characters.size() > 12) return false;
    for (const std::string& c : characters)
        if (!(QueryText::isLetter(c) || QueryText::isNumber(c) || c == "_" || c == "-")) return false;
    return true;
}

bool wordIn(const ParseContext& context, int index, const QueryVocabulary::WordSet& set)
{
    const auto w = context.word(index);
    return w && set.contains(*w);
}

}  // namespace

std::optional<SearchKind> kindForWord(std::string_view word)
{
    if (const auto found = QueryVocabulary::kindSynonyms().find(word); found != QueryVocabulary::kindSynonyms().end())
        return found->second;
    for (const auto& [kind, words] : QueryVocabulary::kindWords())
        if (words.contains(word)) return kind;
    return std::nullopt;
}

std::optional<std::vector<std::string>> extensionsForWord(std::string_view word)
{
    // The explicit prefix accepts extensions outside the table, and surrounding dots are dropped:
    // "ext:.abc" gives "abc". Text that does not fit ends the search here, without a try at the
    // tables below.
    if (QueryText::startsWith(word, "ext:")) {
        std::string_view rest = word.substr(4);
        while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
        while (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
        if (isExtensionText(rest)) return std::vector<std::string>{std::string(rest)};
        return std::nullopt;
    }
    if (QueryText::startsWith(word, ".") && QueryText::graphemeCount(word) >= 2) {
        const std::string_view rest = word.substr(1);
        if (isExtensionText(rest)) return std::vector<std::string>{std::string(rest)};
        return std::nullopt;
    }
    const auto& known = QueryVocabulary::knownExtensions();
    if (known.contains(word)) return std::vector<std::string>{std::string(word)};
    // A plural needs at least four characters: "pdfs" gives "pdf", but "mds" is not read as "md".
    // Exact entries such as "css" were matched above and lose no letter.
    if (QueryText::endsWith(word, "s") && QueryText::graphemeCount(word) >= 4) {
        const std::string_view singular = word.substr(0, word.size() - 1);
        if (known.contains(singular)) return std::vector<std::string>{std::string(singular)};
    }
    if (const auto found = QueryVocabulary::extensionGroups().find(word);
        found != QueryVocabulary::extensionGroups().end())
        return found->second;
    return std::nullopt;
}

bool isSubjectWord(const ParseContext& context, int index)
{
    const auto w = context.word(index);
    if (!w) return false;
    return kindForWord(*w).has_value() || extensionsForWord(*w).has_value()
        || QueryVocabulary::subjectWords().contains(*w);
}

// covered counts from index and includes a leading "my" or "the" and a closing "folder". For "the
// downloads folder" at index 1, j is 2, k is 3 and covered is 4 - 1 = 3.
std::optional<LocationReading> recognizeLocation(const ParseContext& context, int index)
{
    int j = index;
    if (context.isWord(index, "my") || context.isWord(index, "the")) j = index + 1;
    const auto w = context.word(j);
    if (!w) return std::nullopt;
    const auto found = QueryVocabulary::locationWords().find(*w);
    if (found == QueryVocabulary::locationWords().end()) return std::nullopt;
    const SearchLocation location = found->second;
    const int k = j + 1;
    if (context.isWord(k, "folder") || (location == SearchLocation::iCloud && context.isWord(k, "drive")))
        return LocationReading{location, k + 1 - index};
    return LocationReading{location, k - index};
}

// Without a known place after the preposition there is no match, and the word can stay a name
// term.
RecognizerResult recognizePrepositionLocation(const ParseContext& context, int index)
{
    if (!wordIn(context, index, QueryVocabulary::locationPrepositions())) return std::nullopt;
    const auto reading = recognizeLocation(context, index + 1);
    if (!reading) return std::nullopt;
    return RecognizerMatch{reading->covered + 1, {Value::location(reading->location)}, {}};
}

// The order of the tries matters: "not music" excludes the audio kind, because kind is tried
// before the bare place, while "not in music" excludes the folder. Matches built on another
// reading add 1 for the negation word.
RecognizerResult recognizeNegation(const ParseContext& context, int index)
{
    if (!wordIn(context, index, QueryVocabulary::negationWords())) return std::nullopt;
    const int n = index + 1;
    if (n >= context.tokenCount()) return std::nullopt;

    if (const auto m = recognizePrepositionLocation(context, n); m && !m->values.empty())
        return RecognizerMatch{m->consumed + 1, {Value::excludedLocation(m->values.front().searchLocation())}, {}};

    // Covers three tokens for "no system files" and two for "no system". If "files" were left
    // over, it would add a files-only filter of its own.
    if (wordIn(context, n, QueryVocabulary::systemWords()))
        return RecognizerMatch{context.isWord(n + 1, "files") ? 3 : 2, {Value::hideSystem()}, {}};

    if (const auto m = recognizeKind(context, n)) {
        RecognizerMatch out{m->consumed + 1, {}, {}};
        // A term narrows the kind it comes with, so only the term is excluded: "not screenshots"
        // excludes "screenshot" and does not rule out the image kind.
        if (!m->extraTerms.empty()) {
            for (const std::string& term : m->extraTerms) out.values.push_back(Value::excludedTerm(term));
        } else {
            for (const Value& v : m->values)
                if (v.valueCase() == Value::Case::kind) out.values.push_back(Value::excludedKind(v.searchKind()));
        }
        return out;
    }

    if (const auto m = recognizeExtension(context, n)) {
        RecognizerMatch out{m->consumed + 1, {}, {}};
        for (const Value& v : m->values)
            if (v.valueCase() == Value::Case::fileExtension) out.values.push_back(Value::excludedExtension(v.text()));
        return out;
    }

    if (const auto reading = recognizeLocation(context, n))
        return RecognizerMatch{reading->covered + 1, {Value::excludedLocation(reading->location)}, {}};

    // "no" works only with the readings tried above; before another word, as in "no title", it
    // excludes nothing.
    if (context.isWord(index, "no")) return std::nullopt;

    // Reads the token directly because word() gives nothing for a phrase, and a quoted phrase can
    // be excluded whole: not "final draft" becomes one excluded term. The index is valid through
    // the check of n above.
    const std::string& next = context.tokens[static_cast<std::size_t>(n)].text;
    if (!next.empty() && !QueryVocabulary::operatorTokens().contains(next))
        return RecognizerMatch{2, {Value::excludedTerm(next)}, {}};
    return std::nullopt;
}

RecognizerResult recognizeRanking(const ParseContext& context, int index)
{
    const auto w = context.word(index);
    if (!w) return std::nullopt;
    auto ranked = [](int consumed, RankingIntent intent) {
        return RecognizerMatch{consumed, {Value::ranking(intent)}, {}};
    };
    // A verb that follows is covered as well, so that "modified" in "newest modified" does not
    // remain as a name term.
    if (*w == "newest" || *w == "latest" || *w == "recent" || *w == "recently")
        return ranked(wordIn(context, index + 1, QueryVocabulary::recencyVerbs()) ? 2 : 1, RankingIntent::newest);
    // "new" needs a subject after it: "new pdfs" ranks by newest, "new york" does not. "new
    // folder" is left out although "folder" is a subject.
    if (*w == "new") {
        if (isSubjectWord(context, index + 1) && !context.isWord(index + 1, "folder"))
            return ranked(1, RankingIntent::newest);
        return std::nullopt;
    }
    if (*w == "most") {
        if (context.isWord(index + 1, "recent")) return ranked(2, RankingIntent::newest);
        return std::nullopt;
    }
    if (*w == "oldest") return ranked(1, RankingIntent::oldest);
    if (*w == "largest" || *w == "biggest") return ranked(1, RankingIntent::largest);
    if (*w == "smallest") return ranked(1, RankingIntent::smallest);

    // j ends up on "by", so the key is at j + 1. For "sorted by size" at index 0, j is 1 and the
    // match covers 1 + 2 - 0 = 3 tokens; "by size" covers 2. An unknown key gives no match.
    int j = 0;
    if (*w == "by") {
        j = index;
    } else if (*w == "sorted" || *w == "sort") {
        if (!context.isWord(index + 1, "by")) return std::nullopt;
        j = index + 1;
    } else {
        return std::nullopt;
    }
    const auto key = context.word(j + 1);
    if (!key) return std::nullopt;
    std::optional<RankingIntent> intent;
    if (*key == "size") intent = RankingIntent::largest;
    else if (*key == "date" || *key == "newest") intent = RankingIntent::newest;
    else if (*key == "oldest") intent = RankingIntent::oldest;
    if (!intent) return std::nullopt;
    return ranked(j + 2 - index, *intent);
}

RecognizerResult recognizeScope(const ParseContext& context, int index)
{
    const auto w = context.word(index);
    if (!w) return std::nullopt;
    if (*w == "my" || *w == "mine") {
        // The place is tried first, so "my documents" is the folder and covers both words;
        // otherwise "my" would become a user-files filter and "documents" a kind.
        if (const auto reading = recognizeLocation(context, index))
            return RecognizerMatch{reading->covered, {Value::location(reading->location)}, {}};
        if (context.isWord(index + 1, "stuff")) return RecognizerMatch{2, {Value::userFiles()}, {}};
        // Looks ahead past the fillers but covers "my" alone: in "my large videos" the other words
        // are read in later steps.
        int j = index + 1;
        while (wordIn(context, j, QueryVocabulary::scopeFillerWords())) ++j;
        if (isSubjectWord(context, j)) return RecognizerMatch{1, {Value::userFiles()}, {}};
        return std::nullopt;
    }
    if (*w == "files" || *w == "file")
        return RecognizerMatch{context.isWord(index + 1, "only") ? 2 : 1, {Value::filesOnly()}, {}};
    if (*w == "only" || *w == "all") {
        if (context.isWord(index + 1, "files") || context.isWord(index + 1, "file"))
            return RecognizerMatch{2, {Value::filesOnly()}, {}};
        return std::nullopt;
    }
    return std::nullopt;
}

RecognizerResult recognizeKind(const ParseContext& context, int index)
{
    const auto w = context.word(index);
    if (!w) return std::nullopt;
    if (QueryText::startsWith(*w, "kind:")) {
        if (const auto kind = kindForWord(w->substr(5))) return RecognizerMatch{1, {Value::kind(*kind)}, {}};
    }
    // Tried before the single words. Otherwise "source" would match alone, and the filter would
    // list just "source" as its typed word, since the same value from "code" is not added twice.
    if (*w == "source" && context.isWord(index + 1, "code"))
        return RecognizerMatch{2, {Value::kind(SearchKind::code)}, {}};
    if (*w == "screen" && (context.isWord(index + 1, "recording") || context.isWord(index + 1, "recordings")))
        return RecognizerMatch{2, {Value::kind(SearchKind::video)}, {"screen recording"}};
    if (*w == "screenshot" || *w == "screenshots")
        return RecognizerMatch{1, {Value::kind(SearchKind::image)}, {"screenshot"}};
    if (const auto kind = kindForWord(*w)) return RecognizerMatch{1, {Value::kind(*kind)}, {}};
    return std::nullopt;
}

// Gives one value for each extension, in table order, so "javascript" yields js and jsx from a
// single token.
RecognizerResult recognizeExtension(const ParseContext& context, int index)
{
    const auto w = context.word(index);
    if (!w) return std::nullopt;
    const auto extensions = extensionsForWord(*w);
    if (!extensions) return std::nullopt;
    RecognizerMatch match{1, {}, {}};
    for (const std::string& e : *extensions) match.values.push_back(Value::fileExtension(e));
    return match;
}

}  // namespace brackwyn
