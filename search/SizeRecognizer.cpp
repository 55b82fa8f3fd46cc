/*
 * Reads file size conditions out of the words of a query, such as "over 5gb", "between 1 and 2
 * units" style ranges, or a bare "10 mb". Single words become byte counts first, a number followed
 * by a separate unit word second, and recognizeSizeFilter combines these readings with comparisons
 * and separators into one filter value. Each reading reports how many words it covered, and those
 * counts are added up to find the next word and the length of the whole match. A reading that
 * fails yields nothing, and the next form is tried from the same position.
 */
#include "search/SizeRecognizer.h"

#include "platform/NumberText.h"
#include "search/QueryText.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace brackwyn {

using Value = FinderSearchQuery::Filter::Value;

namespace QueryVocabulary {

// Units with an "i" step by 1024, the others by 1000, so "1gib" is 1073741824 bytes and "1gb" is
// 1000000000. Longer suffixes stand before the single letters they end in, so "5kb" meets "kb"
// before "b".
const std::array<SizeUnit, 15>& sizeUnits()
{
    static const std::array<SizeUnit, 15> table{{
        {"tib", 1099511627776.0},
        {"gib", 1073741824.0},
        {"mib", 1048576.0},
        {"kib", 1024.0},
        {"tb", 1e12},
        {"gb", 1e9},
        {"mb", 1e6},
        {"kb", 1e3},
        {"bytes", 1.0},
        {"byte", 1.0},
        {"t", 1e12},
        {"g", 1e9},
        {"m", 1e6},
        {"k", 1e3},
        {"b", 1.0},
    }};
    return table;
}

}  // namespace QueryVocabulary

namespace {

std::string withoutCommas(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ',') out += c;
    return out;
}

// A floating-point number over the whole text, in no locale; strtod's
// tolerance of leading white space is not wanted here.
std::optional<double> readNumber(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    const unsigned char first = static_cast<unsigned char>(text.front());
    if (first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
    return platform::NumberText::parseDoubleC(text);
}

// The word "and" joins two sizes only after "between" or "from". In "5mb and 10mb" it ends the
// match, which is then at least 5000000 bytes.
bool isSeparatorAfterBetween(std::string_view w)
{
    return w == "and" || w == "to" || w == "-" || w == "..";
}

bool isSeparatorAfterSize(std::string_view w)
{
    return w == "to" || w == ".." || w == "-";
}

}  // namespace

// Converting a double that does not fit into a 64-bit integer is undefined behaviour, so both ends
// are clamped before the cast. NaN gives nothing.
std::optional<std::int64_t> clampedByteCount(double bytes)
{
    if (std::isnan(bytes)) return std::nullopt;
    // 2^63 is exactly representable; anything at or above it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (bytes >= limit) return std::numeric_limits<std::int64_t>::max();
    if (bytes <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(bytes);  // truncates toward zero
}

// Reads number and unit from one word: "1,500mb" loses its comma, matches "mb" and gives 1500 ×
// 1000000 = 1500000000. A unit that does not work out is skipped and the next one tried, so
// failure is known only after the whole table.
std::optional<std::int64_t> parseSizeLiteral(std::string_view text, bool allowSingleLetterUnits)
{
    const std::string t = withoutCommas(text);
    for (const SizeUnit& unit : QueryVocabulary::sizeUnits()) {
        if (!QueryText::endsWith(t, unit.suffix)) continue;
        if (unit.suffix.size() == 1 && !allowSingleLetterUnits) continue;
        const std::string_view n = std::string_view(t).substr(0, t.size() - unit.suffix.size());
        if (n.empty()) continue;
        // Four bytes hold any single UTF-8 code point, enough to judge the first character. The
        // check turns away signs and words that a number parser may accept, such as "-5" or "inf".
        const auto firstCharacter = QueryText::graphemes(n.substr(0, 4));
        if (firstCharacter.empty() || !(QueryText::isNumber(firstCharacter.front()) || firstCharacter.front() == "."))
            continue;
        const auto v = readNumber(n);
        if (!v) continue;
        // The limit applies to the number before its unit: "999999kb" is read here, "1000000kb" is
        // not.
        if (*v >= 0 && *v < 1'000'000) return clampedByteCount(*v * unit.bytes);
    }
    return std::nullopt;
}

std::optional<SizeReading> parseSizeAt(const ParseContext& context, int index, bool allowSingleLetterUnits)
{
    const auto w = context.word(index);
    if (!w) return std::nullopt;
    if (const auto bytes = parseSizeLiteral(*w, allowSingleLetterUnits)) return SizeReading{*bytes, 1};

    const auto v = readNumber(withoutCommas(*w));
    // Written as a negated comparison so that NaN is refused along with negative numbers.
    if (!v || !(*v >= 0)) return std::nullopt;
    const auto unitWord = context.word(index + 1);
    if (!unitWord) return std::nullopt;
    for (const SizeUnit& unit : QueryVocabulary::sizeUnits()) {
        // A unit standing as its own word needs at least two letters, whatever
        // allowSingleLetterUnits says: "5 gb" is read, "5 g" is not.
        if (unit.suffix.size() < 2 || unit.suffix != *unitWord) continue;
        // The number has no upper bound here: "1e30 gb" or "inf gb" clamp to
        // the largest count rather than overflow.
        const auto bytes = clampedByteCount(*v * unit.bytes);
        if (!bytes) return std::nullopt;
        return SizeReading{*bytes, 2};
    }
    return std::nullopt;
}

// Strict and inclusive signs give the same reading, so ">" also lets the size itself through.
// Words like "larger" count only with "than" after them, and then cover two words.
std::optional<ComparisonReading> parseSizeComparison(const ParseContext& context, int index)
{
    const auto w = context.word(index);
    if (!w) return std::nullopt;
    if (*w == ">" || *w == ">=" || *w == "over" || *w == "above" || *w == "exceeding")
        return ComparisonReading{SizeComparison::atLeast, 1};
    if (*w == "<" || *w == "<=" || *w == "under" || *w == "below")
        return ComparisonReading{SizeComparison::atMost, 1};
    if (*w == "~" || *w == "around" || *w == "about" || *w == "approximately" || *w == "approx"
        || *w == "roughly")
        return ComparisonReading{SizeComparison::approximately, 1};
    if (*w == "=" || *w == "==" || *w == "exactly") return ComparisonReading{SizeComparison::exactly, 1};
    const bool than = context.isWord(index + 1, "than");
    if (*w == "larger" || *w == "bigger" || *w == "greater" || *w == "more") {
        if (than) return ComparisonReading{SizeComparison::atLeast, 2};
        return std::nullopt;
    }
    if (*w == "smaller" || *w == "less" || *w == "lower") {
        if (than) return ComparisonReading{SizeComparison::atMost, 2};
        return std::nullopt;
    }
    if (*w == "at") {
        if (context.isWord(index + 1, "least")) return ComparisonReading{SizeComparison::atLeast, 2};
        if (context.isWord(index + 1, "most")) return ComparisonReading{SizeComparison::atMost, 2};
    }
    return std::nullopt;
}

namespace {

// A range around v, each end v × factor truncated toward zero. Products that
// leave the 64-bit range are clamped rather than converted.
std::optional<Value> rangeAround(std::int64_t v, double lowFactor, double highFactor)
{
    const auto low = clampedByteCount(static_cast<double>(v) * lowFactor);
    const auto high = clampedByteCount(static_cast<double>(v) * highFactor);
    if (!low || !high) return std::nullopt;
    return Value::sizeRange(*low, *high);
}

}  // namespace

RecognizerResult recognizeSizeFilter(const ParseContext& context, int index)
{
    const auto w = context.word(index);
    if (!w) return std::nullopt;
    if (*w == "large" || *w == "big") return RecognizerMatch{1, {Value::minimumSize(1'000'000'000)}, {}};
    if (*w == "huge" || *w == "massive") return RecognizerMatch{1, {Value::minimumSize(5'000'000'000)}, {}};
    if (*w == "small" || *w == "tiny") return RecognizerMatch{1, {Value::maximumSize(1'000'000)}, {}};

    // From here j is where the condition itself starts, after an optional "size" or "size is",
    // while index stays at the first word so that the covered count includes that lead-in.
    int j = index;
    if (*w == "size:" || *w == "size") {
        j = index + 1;
        if (context.isWord(index + 1, "is")) j = index + 2;
    }

    if (context.isWord(j, "between") || context.isWord(j, "from")) {
        if (const auto a = parseSizeAt(context, j + 1, false)) {
            const int k = j + 1 + a->covered;
            const auto separator = context.word(k);
            if (separator && isSeparatorAfterBetween(*separator)) {
                if (const auto b = parseSizeAt(context, k + 1, false)) {
                    // For "between 1 gb and 500 mb" from index 0, k is 3 and the count is 3 + 1 +
                    // 2 = 6. The ends are sorted, giving 500000000 to 1000000000.
                    return RecognizerMatch{k + 1 + b->covered - index,
                                           {Value::sizeRange(std::min(a->bytes, b->bytes),
                                                             std::max(a->bytes, b->bytes))},
                                           {}};
                }
            }
        }
    }

    if (const auto comparison = parseSizeComparison(context, j)) {
        const int m = comparison->covered;
        // A comparison in front makes a one-letter unit acceptable, so "over 5m" is a size while
        // "5m" alone is not.
        if (const auto v = parseSizeAt(context, j + m, true)) {
            const int consumed = j + m + v->covered - index;
            std::optional<Value> value;
            switch (comparison->comparison) {
            case SizeComparison::atLeast: value = Value::minimumSize(v->bytes); break;
            case SizeComparison::atMost: value = Value::maximumSize(v->bytes); break;
            case SizeComparison::approximately: value = rangeAround(v->bytes, 0.9, 1.1); break;
            case SizeComparison::exactly: value = rangeAround(v->bytes, 0.99, 1.01); break;
            }
            if (value) return RecognizerMatch{consumed, {*value}, {}};
        }
    }

    // Reached when neither form above matched. A size without a comparison means at least that
    // much, unless a separator and a second size make it a range.
    const auto v = parseSizeAt(context, j, false);
    if (!v) return std::nullopt;
    const int k = j + v->covered;
    const auto separator = context.word(k);
    if (separator && isSeparatorAfterSize(*separator)) {
        if (const auto b = parseSizeAt(context, k + 1, false)) {
            return RecognizerMatch{
                k + 1 + b->covered - index,
                {Value::sizeRange(std::min(v->bytes, b->bytes), std::max(v->bytes, b->bytes))},
                {}};
        }
    }
    return RecognizerMatch{k - index, {Value::minimumSize(v->bytes)}, {}};
}

}  // namespace brackwyn
