#pragma once

// What travels while a node or a highlight category is dragged inside the
// application: a short text naming one node of the current scan by its
// identifier ("brackwyn-node:" + id) or one highlight category by its code
// ("brackwyn-highlight:" + raw value). Parsing is exact and case-sensitive;
// whether a drop is accepted at all is decided where drops are received.

#include "model/DevBloatFilter.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace brackwyn {

class DragToken {
public:
    static constexpr std::string_view nodePrefix = "brackwyn-node:";
    static constexpr std::string_view highlightPrefix = "brackwyn-highlight:";
    // The drag payload type a token travels under. It is private to this
    // application so that another program's plain text can never pose as a
    // token; drops read it only from drags that began in this process.
    static constexpr std::string_view privateMimeType = "application/x-brackwyn-drag-token";

    // A dropped text that is not a token. Carries nothing.
    struct DecodingError {
        friend bool operator==(const DecodingError&, const DecodingError&) = default;
    };

    static DragToken node(std::string id) { return DragToken(std::move(id)); }
    static DragToken highlight(DevBloatFilter filter) { return DragToken(filter); }

    bool isNode() const { return std::holds_alternative<std::string>(value_); }
    bool isHighlight() const { return std::holds_alternative<DevBloatFilter>(value_); }
    // The node identifier, or nothing for a highlight token.
    std::optional<std::string_view> nodeID() const;
    // The category, or nothing for a node token.
    std::optional<DevBloatFilter> highlightFilter() const;

    // The text form.
    std::string payload() const;
    // Parses a text form; nothing when the text is not a token.
    static std::optional<DragToken> fromPayload(std::string_view text);

    // The transfer representation: plain text out, plain text in.
    std::string exportPayload() const { return payload(); }
    static std::expected<DragToken, DecodingError> importPayload(std::string_view text);

    std::size_t hashValue() const;
    friend bool operator==(const DragToken&, const DragToken&) = default;

private:
    explicit DragToken(std::string id) : value_(std::move(id)) {}
    explicit DragToken(DevBloatFilter filter) : value_(filter) {}

    std::variant<std::string, DevBloatFilter> value_;
};

}  // namespace brackwyn

template <>
struct std::hash<brackwyn::DragToken> {
    std::size_t operator()(const brackwyn::DragToken& token) const noexcept { return token.hashValue(); }
};
