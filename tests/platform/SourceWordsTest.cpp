// What a person reads stands in the sources as it is shown: nothing rewrites
// a text while the application runs. So the words of another desktop
// platform must not stand in any text of the sources either: in a string
// literal of the C++ code (labels, sentences, log lines) or in the
// assistant's instruction files. Names in the code may keep them; only texts
// are read here.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Text {
    int line = 0;
    std::string value;
};

bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A quote that follows a number is a digit separator (1'000'000), not the
// start of a character literal.
bool isDigitSeparator(std::string_view source, std::size_t quote)
{
    std::size_t start = quote;
    while (start > 0 && (isIdentifierChar(source[start - 1]) || source[start - 1] == '\'' || source[start - 1] == '.'))
        --start;
    return start < quote && std::isdigit(static_cast<unsigned char>(source[start]));
}

// The string literals of a C++ source, as written (escapes left as they
// are), with the line each starts on. Literals next to each other, with only
// blanks between, are joined, since the compiler joins them too: a word cut
// across two of them is still found. Comments, character literals and the
// names in #include lines are skipped.
std::vector<Text> stringLiterals(std::string_view source)
{
    std::vector<Text> texts;
    std::size_t i = 0;
    int line = 1;
    bool joinable = false;  // only blanks since the last literal ended
    const auto count = [&](std::size_t from, std::size_t to) {
        line += static_cast<int>(std::count(source.begin() + static_cast<std::ptrdiff_t>(from),
                                            source.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
    };
    const auto add = [&](int at, std::string value) {
        if (joinable && !texts.empty())
            texts.back().value += value;
        else
            texts.push_back({at, std::move(value)});
        joinable = true;
    };
    while (i < source.size()) {
        const char c = source[i];
        if (c == '\n' || c == ' ' || c == '\t' || c == '\r') {
            if (c == '\n') ++line;
            ++i;
            continue;
        }
        if (source.substr(i, 2) == "//") {
            i = std::min(source.find('\n', i), source.size());
            continue;
        }
        if (source.substr(i, 2) == "/*") {
            const std::size_t end = std::min(source.find("*/", i + 2), source.size());
            count(i, end);
            i = std::min(end + 2, source.size());
            continue;
        }
        if (c == '#') {
            const std::size_t end = std::min(source.find('\n', i), source.size());
            if (source.substr(i, end - i).find("include") != std::string_view::npos) {
                i = end;
                joinable = false;
                continue;
            }
        }
        if (c == 'R' && i + 1 < source.size() && source[i + 1] == '"') {
            const std::size_t open = source.find('(', i + 2);
            const std::string close = ")" + std::string(source.substr(i + 2, open - i - 2)) + "\"";
            const std::size_t end = source.find(close, open);
            const int at = line;
            count(i, end);
            add(at, std::string(source.substr(open + 1, end - open - 1)));
            i = end + close.size();
            continue;
        }
        if (c == '"') {
            std::size_t j = i + 1;
            while (j < source.size() && source[j] != '"') j += source[j] == '\\' ? 2 : 1;
            add(line, std::string(source.substr(i + 1, j - i - 1)));
            i = j + 1;
            continue;
        }
        joinable = false;
        if (c == '\'' && !isDigitSeparator(source, i)) {
            std::size_t j = i + 1;
            while (j < source.size() && source[j] != '\'') j += source[j] == '\\' ? 2 : 1;
            i = j + 1;
            continue;
        }
        ++i;
    }
    return texts;
}

std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The other platform's names for itself, its machines, its tools and its
// mechanisms, and its key glyphs. Linux has words of its own for each.
const std::regex& otherPlatformWords()
{
    static const std::regex words(
        "macOS|Mac OS|\\bMacs?\\b|Macintosh|Finder|System Settings|System Preferences|"
        "Activity Monitor|App Store|Time Machine|System Integrity Protection|\\bSIP\\b|Apple|APFS|FSEvent|"
        "Application Support|\u2318|\u2325|\u2303|\u21e7");
    return words;
}

// Names that are this system's own or belong to a protocol, and may stand
// in any text: the search overlay's product name, and the raw name of the
// assistant's action that shows an item in the file manager.
constexpr std::array<std::string_view, 2> kOwnNames{"Brackwyn Finder", "revealInFinder"};

// Texts that are data, never shown as they stand: raw values that are
// stored or parsed by exact match, names a crash report's system fields may
// carry, and the rows of the layout kept to check rules against as they were
// first written (never this computer's).
const std::set<std::pair<std::string, std::string>>& kDataTexts()
{
    static const std::set<std::pair<std::string, std::string>> texts{
        {"ui/apps/ApplicationsViewModel.cpp", "macOS"},
        {"services/ItemDetails.cpp", "Mac App Store"},
        {"services/ItemDetails.cpp", "Apple System"},
        {"config/CrashReportFilter.cpp", "Mac"},
        {"config/CrashReportFilter.cpp", "macOS"},
        {"config/CrashReportFilter.cpp", "Mac OS X"},
        {"platform/ItemPlaces.cpp", "macOS app"},
        {"platform/ItemPlaces.cpp", "macOS system file"},
        {"platform/ItemPlaces.cpp", "Protected by macOS"},
        {"platform/ItemPlaces.cpp", "/Library/Application Support"},
        {"platform/ItemPlaces.cpp", "Library/Application Support"},
    };
    return texts;
}

std::string withoutOwnNames(std::string text)
{
    for (const std::string_view name : kOwnNames)
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at))
            text.replace(at, name.size(), " ");
    return text;
}

bool isSourceFile(const fs::path& path)
{
    const std::string extension = path.extension().string();
    return extension == ".cpp" || extension == ".h" || extension == ".in";
}

// Where the application's texts live: every folder of the sources but the
// tests, benchmarks and fuzzers, whose texts no person using it reads.
std::vector<fs::path> applicationSources(const fs::path& root)
{
    static const std::set<std::string> skipped{"tests", "bench", "fuzz", "Testing"};
    std::vector<fs::path> files;
    for (const fs::directory_entry& top : fs::directory_iterator(root)) {
        const std::string name = top.path().filename().string();
        if (!top.is_directory() || name.starts_with(".") || name.starts_with("build") || skipped.contains(name))
            continue;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top.path()))
            if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(SourceWords, NoTextNamesAnotherPlatform)
{
    const fs::path root(BRACKWYN_SOURCE_DIR);
    std::ostringstream found;
    std::size_t files = 0;
    for (const fs::path& path : applicationSources(root)) {
        const std::string relative = path.lexically_relative(root).generic_string();
        std::vector<Text> texts;
        if (isSourceFile(path)) {
            texts = stringLiterals(contents(path));
        } else if (path.extension() == ".md" || path.extension() == ".desktop" || path.extension() == ".policy") {
            // Read by people (or by the model, which repeats them) whole.
            int line = 0;
            std::istringstream lines(contents(path));
            for (std::string text; std::getline(lines, text);) texts.push_back({++line, text});
        } else {
            continue;
        }
        ++files;
        for (const Text& text : texts) {
            if (kDataTexts().contains({relative, text.value})) continue;
            if (std::regex_search(withoutOwnNames(text.value), otherPlatformWords()))
                found << relative << ":" << text.line << ": " << text.value << "\n";
        }
    }
    EXPECT_GT(files, 100u) << "the sources were not found under " << root;
    EXPECT_EQ(found.str(), "") << "Write these in this system's words where they stand.";
}

// A key named in a text is written out from the action's own key sequence
// (ui/kit/Shortcuts), never spelled in a literal: a spelled key goes stale
// when the action's key changes, or names a key that does something else.
TEST(SourceWords, NoTextSpellsOutAKey)
{
    const fs::path root(BRACKWYN_SOURCE_DIR);
    static const std::regex spelled("\\b(Ctrl|Alt|Shift|Meta)\\+");
    // Another application's keys, which no action of ours has.
    static const std::vector<std::pair<std::string, std::string>> othersKeys{
        {"ui/apps/ApplicationsViewModel.cpp", "to the front to quit (Ctrl+Q)"},
    };
    const auto isOthers = [](const std::string& file, const std::string& text) {
        return std::any_of(othersKeys.begin(), othersKeys.end(), [&](const auto& known) {
            return known.first == file && text.find(known.second) != std::string::npos;
        });
    };
    std::ostringstream found;
    for (const fs::path& path : applicationSources(root)) {
        if (!isSourceFile(path)) continue;
        const std::string relative = path.lexically_relative(root).generic_string();
        for (const Text& text : stringLiterals(contents(path))) {
            if (isOthers(relative, text.value)) continue;
            if (std::regex_search(text.value, spelled)) found << relative << ":" << text.line << ": " << text.value << "\n";
        }
    }
    EXPECT_EQ(found.str(), "") << "Take these keys from the actions' sequences.";
}

}  // namespace
