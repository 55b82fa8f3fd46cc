#pragma once

// Size expressions of the query language: size words, sizes with units,
// comparisons, ranges and the field form "size:>1gb". Each expression gives
// one minimumSize, maximumSize or sizeRange value in bytes.

#include "search/QueryParser.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace brackwyn {

enum class SizeComparison { atLeast, atMost, approximately, exactly };

struct SizeUnit {
    std::string_view suffix;
    double bytes;
};

namespace QueryVocabulary {
// The 15 unit rows, tried in order; rows 11 to 15 are single letters.
const std::array<SizeUnit, 15>& sizeUnits();
}  // namespace QueryVocabulary

struct SizeReading {
    std::int64_t bytes = 0;
    int covered = 1;
};

struct ComparisonReading {
    SizeComparison comparison;
    int covered = 1;
};

std::optional<std::int64_t> parseSizeLiteral(std::string_view text, bool allowSingleLetterUnits);
std::optional<SizeReading> parseSizeAt(const ParseContext& context, int index, bool allowSingleLetterUnits);
std::optional<ComparisonReading> parseSizeComparison(const ParseContext& context, int index);
RecognizerResult recognizeSizeFilter(const ParseContext& context, int index);

// A floating-point byte count as a signed 64-bit count, truncated toward zero;
// values beyond the range are clamped, NaN gives nothing.
std::optional<std::int64_t> clampedByteCount(double bytes);

}  // namespace brackwyn
