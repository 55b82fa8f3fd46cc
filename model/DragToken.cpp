/*
 * Turns a drag token into prefixed text and back, and hashes it. The token holds either a node
 * identifier or a highlight category, and the prefix written by payload() tells fromPayload()
 * which of the two to rebuild.
 */
#include "model/DragToken.h"

#include "model/Hasher.h"

namespace brackwyn {

std::optional<std::string_view> DragToken::nodeID() const
{
    // The view points into this token's own string, so it must not outlive the token.
    if (const auto* id = std::get_if<std::string>(&value_)) return std::string_view(*id);
    return std::nullopt;
}

std::optional<DevBloatFilter> DragToken::highlightFilter() const
{
    if (const auto* filter = std::get_if<DevBloatFilter>(&value_)) return *filter;
    return std::nullopt;
}

std::string DragToken::payload() const
{
    std::string text;
    if (const auto* id = std::get_if<std::string>(&value_)) {
        text.reserve(nodePrefix.size() + id->size());
        text.append(nodePrefix).append(*id);
    } else {
        const std::string_view raw = rawValue(std::get<DevBloatFilter>(value_));
        text.reserve(highlightPrefix.size() + raw.size());
        text.append(highlightPrefix).append(raw);
    }
    return text;
}

std::optional<DragToken> DragToken::fromPayload(std::string_view text)
{
    // The rest is taken as it stands, even when empty; whether such a node exists is not checked
    // here.
    if (text.starts_with(nodePrefix)) return DragToken(std::string(text.substr(nodePrefix.size())));
    if (text.starts_with(highlightPrefix)) {
        const std::optional<DevBloatFilter> filter = devBloatFilterFromRaw(text.substr(highlightPrefix.size()));
        // A known prefix with an unknown category name is refused, not read as a node.
        if (!filter) return std::nullopt;
        return DragToken(*filter);
    }
    return std::nullopt;
}

std::expected<DragToken, DragToken::DecodingError> DragToken::importPayload(std::string_view text)
{
    std::optional<DragToken> token = fromPayload(text);
    if (!token) return std::unexpected(DecodingError{});
    return std::move(*token);
}

std::size_t DragToken::hashValue() const
{
    Hasher hasher;
    // The leading 0 or 1 separates the two kinds: a node whose identifier is "xcode" feeds
    // different input from the category of that name.
    if (const auto* id = std::get_if<std::string>(&value_)) {
        hasher.combine(std::uint64_t{0});
        hasher.combine(std::string_view(*id));
    } else {
        hasher.combine(std::uint64_t{1});
        hasher.combine(rawValue(std::get<DevBloatFilter>(value_)));
    }
    return hasher.finalize();
}

}  // namespace brackwyn
