/*
 * Turns a shipped .md file into a version number and a trimmed body. load reads and checks the
 * bytes, then parse splits them. The two accessors each keep their result in a function-local
 * static, so a failed load is kept as well and is not tried again.
 */
#include "assistant/model/AgentInstructions.h"

#include "config/Settings.h"
#include "platform/PathText.h"
#include "platform/SmallFile.h"
#include "platform/System.h"
#include "platform/Utf8.h"

#include <charconv>

namespace brackwyn::AgentInstructions {

namespace {

std::int64_t versionNumber(std::string_view text)
{
    text = SettingsText::trimSpacesAndTabs(text);
    // One optional sign; from_chars itself takes "-" only.
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    // from_chars would accept a minus after the plus was taken off, so "+-5" is refused here and
    // gives 0.
    if (text.empty() || (plus && text.front() == '-')) return 0;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits must fill the whole text: "12b" stops early and gives 0, as does a number too large
    // for 64 bits.
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

}  // namespace

Text parse(std::string_view content)
{
    Text out;
    const std::size_t firstBreak = content.find('\n');
    // Without a line break firstBreak is npos and the whole content counts as the first line, so a
    // lone "Version: 3" gives version 3 and an empty text.
    const std::string_view first = content.substr(0, firstBreak);
    if (SettingsText::lowercased(first.substr(0, 8)) == "version:") {
        out.version = versionNumber(first.substr(8));
        content = firstBreak == std::string_view::npos ? std::string_view() : content.substr(firstBreak + 1);
    }
    out.text = std::string(SettingsText::trimWhitespaceAndNewlines(content));
    return out;
}

std::optional<Text> load(const std::string& folder, std::string_view resourceName)
{
    const std::string path = folder + "/" + std::string(resourceName) + ".md";
    const auto bytes = platform::SmallFile::read(path);
    if (!bytes || !platform::Utf8::isValid(*bytes)) return std::nullopt;
    return parse(*bytes);
}

std::string shippedFolder()
{
    return platform::PathText::standardizingPath(platform::executableDir() + "/../share/brackwyn", {});
}

const std::optional<Text>& instructions()
{
    static const std::optional<Text> value = load(shippedFolder(), instructionsName);
    return value;
}

const std::optional<Text>& smalltalk()
{
    static const std::optional<Text> value = load(shippedFolder(), smalltalkName);
    return value;
}

}  // namespace brackwyn::AgentInstructions
