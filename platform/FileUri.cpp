#include "platform/FileUri.h"

#include "platform/NumberText.h"

namespace brackwyn::platform::FileUri {

namespace {

// Unreserved characters, sub-delimiters, ":", "@" and "/" stand for
// themselves in a URI path, and "[" and "]" as QUrl leaves them; everything
// else is escaped.
bool isPlain(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
    case ':': case '@': case '/': case '[': case ']': return true;
    default: return false;
    }
}

}  // namespace

std::string fromPath(std::string_view path)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string uri = "file://";
    uri.reserve(uri.size() + path.size());
    for (const char ch : path) {
        // Where char is signed, a byte from 0x80 up is negative and the shift below would index
        // before the digits. As unsigned, 0xC3 gives "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (isPlain(c)) {
            uri.push_back(ch);
        } else {
            uri.push_back('%');
            uri.push_back(digits[c >> 4]);
            uri.push_back(digits[c & 0xF]);
        }
    }
    return uri;
}

std::optional<std::string> toPath(std::string_view uri)
{
    constexpr std::string_view scheme = "file://";
    if (uri.size() < scheme.size()) return std::nullopt;
    for (size_t i = 0; i < scheme.size(); ++i) {
        char c = uri[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return std::nullopt;
    }
    uri.remove_prefix(scheme.size());
    const size_t slash = uri.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = uri.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    uri.remove_prefix(slash);
    // A query or fragment ends the path; an escaped "?" or "#" is a byte of it.
    const std::string path = percentDecoded(uri.substr(0, uri.find_first_of("?#")));
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

std::string percentDecoded(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // For a "%" at the very end, substr starts at size(), which is allowed and gives an
            // empty view.
            if (const auto byte = NumberText::hexByte(text.substr(i + 1, 2))) {
                decoded.push_back(*byte);
                // With the loop's own step this passes the whole escape. The decoded byte is not
                // looked at again: "%2541" becomes "%41", not "A".
                i += 2;
                continue;
            }
        }
        decoded.push_back(text[i]);
    }
    return decoded;
}

}  // namespace brackwyn::platform::FileUri
