#include "platform/PartialJson.h"

#include "platform/NumberText.h"

#include <algorithm>
#include <string>
#include <vector>

namespace brackwyn::platform::Json {

namespace {

enum class State {
    start,       // just after "{" or "["
    next,        // just after ","
    inKey,       // inside a key's string
    afterKey,    // a key without its ":"
    afterColon,  // a key and ":" without a value
    inValue,     // inside a string or a scalar value
    afterValue,  // a complete value (a container counts once it closes)
};

struct Frame {
    bool object = false;
    State state = State::start;
    // Where the member being written began: just after the bracket for the
    // first one, at its "," for later ones. Cutting there drops it whole.
    std::size_t memberCut = 0;
};

bool isTokenByte(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
           c == '.';
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A literal or number that needs no further character to be what it is.
bool isCompleteScalar(std::string_view token)
{
    if (token == "true" || token == "false" || token == "null") return true;
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
        return i - from;
    };
    if (i < token.size() && token[i] == '-') ++i;
    if (digits() == 0) return false;
    if (i < token.size() && token[i] == '.') {
        ++i;
        if (digits() == 0) return false;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == token.size();
}

// The end of the part of an open string's content (from `from`) that can be
// closed as it stands: an escape still being written, and the first bytes
// of a character still being written, wait for the rest.
std::size_t closableEnd(std::string_view text, std::size_t from)
{
    const std::size_t n = text.size();
    std::size_t j = from;
    while (j < n) {
        if (text[j] != '\\') {
            ++j;
            continue;
        }
        if (j + 1 >= n) return j;
        if (text[j + 1] != 'u') {
            j += 2;
            continue;
        }
        if (j + 6 > n) return j;
        char32_t unit = 0;
        for (std::size_t k = j + 2; k < j + 6; ++k) unit = (unit << 4) | static_cast<char32_t>(
                                                           std::max(0, NumberText::hexDigitValue(text[k])));
        // A high surrogate waits for its low half.
        if (unit >= 0xD800 && unit <= 0xDBFF && (j + 6 == n || (text[j + 6] == '\\' && j + 12 > n))) return j;
        j += 6;
    }
    // A multi-byte character cut short.
    std::size_t lead = n;
    for (std::size_t back = 1; back <= 3 && back <= n - from; ++back) {
        const auto b = static_cast<unsigned char>(text[n - back]);
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte
        if (b >= 0xC0) lead = n - back;
        break;
    }
    if (lead < n) {
        const auto b = static_cast<unsigned char>(text[lead]);
        const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        if (n - lead < need) return lead;
    }
    return n;
}

}  // namespace

std::optional<Value> readPartial(std::string_view text)
{
    const std::size_t begin = text.find_first_of("{[");
    if (begin == std::string_view::npos) return std::nullopt;

    std::vector<Frame> stack;
    bool inString = false;
    bool escaped = false;
    bool inToken = false;
    std::size_t stringStart = 0;
    std::size_t tokenStart = 0;

    for (std::size_t i = begin; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
                Frame& f = stack.back();
                f.state = f.state == State::inKey ? State::afterKey : State::afterValue;
            }
            continue;
        }
        if (inToken) {
            if (isTokenByte(c)) continue;
            inToken = false;
            stack.back().state = State::afterValue;
        }
        if (isSpace(c)) continue;

        if (stack.empty()) {
            stack.push_back(Frame{c == '{', State::start, i + 1});
            continue;
        }
        Frame& f = stack.back();
        const bool expectsKey = f.object && (f.state == State::start || f.state == State::next);
        const bool expectsValue =
            (f.object && f.state == State::afterColon) || (!f.object && (f.state == State::start || f.state == State::next));
        const bool closes = (c == '}' && f.object) || (c == ']' && !f.object);

        if (closes && (f.state == State::start || f.state == State::afterValue)) {
            stack.pop_back();
            if (stack.empty()) {
                auto value = read(text.substr(begin, i + 1 - begin));
                if (!value) return std::nullopt;
                return std::move(*value);
            }
            continue;
        }
        if (expectsKey) {
            if (c != '"') return std::nullopt;
            inString = true;
            stringStart = i;
            f.state = State::inKey;
        } else if (expectsValue) {
            if (c == '{' || c == '[') {
                f.state = State::afterValue;
                stack.push_back(Frame{c == '{', State::start, i + 1});
            } else if (c == '"') {
                inString = true;
                stringStart = i;
                f.state = State::inValue;
            } else if (isTokenByte(c)) {
                inToken = true;
                tokenStart = i;
                f.state = State::inValue;
            } else {
                return std::nullopt;
            }
        } else if (f.state == State::afterKey) {
            if (c != ':') return std::nullopt;
            f.state = State::afterColon;
        } else if (f.state == State::afterValue && c == ',') {
            f.state = State::next;
            f.memberCut = i;
        } else {
            return std::nullopt;
        }
    }

    // The text ends inside the value: close it off where it stands.
    if (stack.empty()) return std::nullopt;
    std::string closed;
    const Frame& top = stack.back();
    if (inString && top.state == State::inValue) {
        closed.assign(text.substr(begin, closableEnd(text, stringStart + 1) - begin));
        closed.push_back('"');
    } else if (inToken && isCompleteScalar(text.substr(tokenStart))) {
        closed.assign(text.substr(begin));
    } else if (inString || inToken || top.state == State::next || top.state == State::afterKey ||
               top.state == State::afterColon) {
        closed.assign(text.substr(begin, top.memberCut - begin));
    } else {
        closed.assign(text.substr(begin));
    }
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) closed.push_back(it->object ? '}' : ']');
    auto value = read(closed);
    if (!value) return std::nullopt;
    return std::move(*value);
}

}  // namespace brackwyn::platform::Json
