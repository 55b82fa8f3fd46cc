/*
 * Turns key-file text into groups of raw key and value pairs, decodes values by type, and expands
 * an Exec line into an argv. readEntry() runs the first half: parseKeyFile() keeps values
 * undecoded, and the decoder that suits each key is applied afterwards. An Exec line has two
 * layers of escapes, so it must go through decodeString() first and then through the quoting rules
 * of tokenize(), which expandExec() calls. Arguments are split before field codes are replaced, so
 * the text put in for a code is not split or unquoted again.
 */
#include "platform/DesktopEntry.h"

#include "platform/FileUri.h"
#include "platform/PathText.h"

#include <cstdlib>

namespace brackwyn::platform::DesktopEntry {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Returns a view into the caller's text, so it lives no longer than that text. Text of blanks
// alone becomes empty.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool isControl(char c)
{
    // Without the cast, a signed char would make UTF-8 bytes negative: 0xC3 would be -61, below
    // 0x20, and names with accents would be refused.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// A group name: printable, without "[" and "]".
bool isValidGroupName(std::string_view name)
{
    if (name.empty()) return false;
    for (const char c : name)
        if (isControl(c) || c == '[' || c == ']') return false;
    return true;
}

// A key: a name without "=", "[" or "]" or control characters, optionally
// followed by one "[locale]" suffix.
bool isValidKey(std::string_view key)
{
    if (key.empty()) return false;
    const size_t open = key.find('[');
    // Without a "[", open is npos and substr() takes the whole key, so the same checks serve plain
    // and localized keys.
    const std::string_view name = key.substr(0, open);
    if (name.empty()) return false;
    for (const char c : name)
        if (isControl(c) || c == ']' || c == '=') return false;
    if (open == std::string_view::npos) return true;
    const std::string_view locale = key.substr(open + 1);
    // The shortest suffix is one character and "]". "Name[]" leaves just "]", size 1, and is
    // refused.
    if (locale.size() < 2 || locale.back() != ']') return false;
    for (const char c : locale.substr(0, locale.size() - 1))
        if (isControl(c) || c == '[' || c == ']' || c == ' ') return false;
    return true;
}

}  // namespace

const std::string* KeyFile::Group::raw(std::string_view key) const
{
    // Searching from the back makes the last of several equal keys win. The pointer refers into
    // entries and is valid until they change or the group goes away.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->first == key) return &it->second;
    return nullptr;
}

const KeyFile::Group* KeyFile::group(std::string_view name) const
{
    // parseKeyFile() stores a repeated header as a group of its own, so keys under the second one
    // are not found through this lookup. The pointer refers into groups.
    for (const Group& candidate : groups)
        if (candidate.name == name) return &candidate;
    return nullptr;
}

std::optional<KeyFile> parseKeyFile(std::string_view text)
{
    // Left in place, the byte-order mark would stand before the first "[" and the header would be
    // refused as a malformed line.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    KeyFile file;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // This must come before the header check: "\r" is not a blank to trimmed(), so "[Name]\r"
        // would not end in "]".
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            const std::string_view header = trimmed(line);
            // A lone "[" fails here too, since its last character is "[". Past this point the
            // header has at least two characters, and size() - 2 cannot wrap around.
            if (header.back() != ']') return std::nullopt;
            const std::string_view name = header.substr(1, header.size() - 2);
            if (!isValidGroupName(name)) return std::nullopt;
            file.groups.push_back({std::string(name), {}});
            continue;
        }
        // The first "=" splits the line, so a value may hold more of them: "Exec=env A=1 x" gives
        // the value "env A=1 x".
        const size_t equals = line.find('=');
        // Refusing a key before any group also keeps groups.back() below valid.
        if (equals == std::string_view::npos || file.groups.empty()) return std::nullopt;
        const std::string_view key = trimmed(line.substr(0, equals));
        if (!isValidKey(key)) return std::nullopt;
        // Blanks after the "=" are dropped, but those at the end of the line stay in the value.
        std::string_view value = line.substr(equals + 1);
        while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
        file.groups.back().entries.emplace_back(std::string(key), std::string(value));
    }
    return file;
}

namespace {

// Decodes the escapes of one string value.
std::string decode(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // A backslash with nothing after it is kept as it is.
        if (c != '\\' || i + 1 == raw.size()) {
            out.push_back(c);
            continue;
        }
        // Both characters are consumed together, so an escaped backslash cannot start a second
        // escape: the raw text \\s becomes \s, not a backslash and a space.
        const char next = raw[++i];
        switch (next) {
        case 's': out.push_back(' '); break;
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case '\\': out.push_back('\\'); break;
        default:
            out.push_back('\\');
            out.push_back(next);
            break;
        }
    }
    return out;
}

}  // namespace

std::string decodeString(std::string_view raw)
{
    return decode(raw);
}

// Splits first and decodes each element afterwards. The raw text a\;b;c\sd; gives "a;b" and "c d":
// the first ";" is taken literally, \s survives the split and is decoded with its element, and the
// last ";" leaves nothing to add.
std::vector<std::string> decodeList(std::string_view raw)
{
    std::vector<std::string> items;
    std::string current;
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\\' && i + 1 < raw.size()) {
            // Keep the escape for the element's own decoding, except "\;",
            // which only this splitter knows.
            if (raw[i + 1] == ';') current.push_back(';');
            else {
                current.push_back('\\');
                // Copying the pair whole keeps \\; correct: it is an escaped backslash followed by
                // a real separator.
                current.push_back(raw[i + 1]);
            }
            ++i;
            continue;
        }
        if (c == ';') {
            // Emptiness is tested before decoding, so an element written as \s is kept as a single
            // space.
            if (!current.empty()) items.push_back(decode(current));
            current.clear();
            continue;
        }
        current.push_back(c);
    }
    if (!current.empty()) items.push_back(decode(current));
    return items;
}

std::optional<bool> decodeBoolean(std::string_view raw)
{
    // Needed because the parser leaves trailing blanks in the value; otherwise "true " would not
    // count as true.
    raw = trimmed(raw);
    if (raw == "true") return true;
    if (raw == "false") return false;
    return std::nullopt;
}

// Cuts parts off from the back, so that no part swallows a later one. "de_DE.UTF-8@euro" loses
// "@euro", then ".UTF-8", and the "_" then splits "de_DE". Splitting at "_" first would leave the
// encoding in the country.
Locale Locale::parse(std::string_view text)
{
    Locale locale;
    std::string_view rest = text;
    const size_t at = rest.find('@');
    if (at != std::string_view::npos) {
        locale.modifier = std::string(rest.substr(at + 1));
        rest = rest.substr(0, at);
    }
    const size_t dot = rest.find('.');
    if (dot != std::string_view::npos) rest = rest.substr(0, dot);
    const size_t underscore = rest.find('_');
    if (underscore != std::string_view::npos) {
        locale.country = std::string(rest.substr(underscore + 1));
        rest = rest.substr(0, underscore);
    }
    locale.language = std::string(rest);
    // Returning an empty Locale also drops any country or modifier. "C.UTF-8" ends up here, as its
    // encoding is already gone.
    if (locale.language.empty() || locale.language == "C" || locale.language == "POSIX") return {};
    return locale;
}

Locale Locale::fromEnvironment()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // A variable set to an empty string counts as unset and the next one is tried. LC_ALL=C
        // does end the search, with a locale that has no language.
        if (value && *value) return parse(value);
    }
    return {};
}

std::vector<std::string> Locale::candidates() const
{
    std::vector<std::string> result;
    // With no suffixes to try, localizedString() goes straight to the plain key.
    if (language.empty()) return result;
    if (!country.empty() && !modifier.empty()) result.push_back(language + "_" + country + "@" + modifier);
    if (!country.empty()) result.push_back(language + "_" + country);
    if (!modifier.empty()) result.push_back(language + "@" + modifier);
    result.push_back(language);
    return result;
}

std::optional<std::string> localizedString(const KeyFile::Group& group, std::string_view key, const Locale& locale)
{
    for (const std::string& suffix : locale.candidates()) {
        std::string localizedKey(key);
        localizedKey.append("[").append(suffix).append("]");
        // A localized key with an empty value still counts as found and hides the less specific
        // variants.
        if (const std::string* value = group.raw(localizedKey)) return decode(*value);
    }
    if (const std::string* value = group.raw(key)) return decode(*value);
    return std::nullopt;
}

std::optional<Entry> readEntry(std::string_view text, const Locale& locale)
{
    // The group and value pointers below refer into this local, so it must outlive them; Entry
    // receives decoded copies.
    const std::optional<KeyFile> file = parseKeyFile(text);
    if (!file) return std::nullopt;
    const KeyFile::Group* group = file->group("Desktop Entry");
    if (!group) return std::nullopt;
    const std::string* type = group->raw("Type");
    if (!type) return std::nullopt;

    const auto string = [&](std::string_view key) -> std::optional<std::string> {
        if (const std::string* value = group->raw(key)) return decode(*value);
        return std::nullopt;
    };
    // A missing key and a value other than "true" or "false" both read as false, without refusing
    // the entry.
    const auto boolean = [&](std::string_view key) {
        const std::string* value = group->raw(key);
        return value && decodeBoolean(*value).value_or(false);
    };

    Entry entry;
    entry.type = decode(*type);
    entry.name = localizedString(*group, "Name", locale).value_or(std::string());
    entry.icon = localizedString(*group, "Icon", locale).value_or(std::string());
    // Decoded but not split: the quotes and field codes are left for expandExec().
    entry.exec = string("Exec");
    entry.tryExec = string("TryExec");
    entry.workingDirectory = string("Path");
    entry.hidden = boolean("Hidden");
    entry.noDisplay = boolean("NoDisplay");
    entry.terminal = boolean("Terminal");
    entry.dbusActivatable = boolean("DBusActivatable");
    if (const std::string* mimeTypes = group->raw("MimeType")) entry.mimeTypes = decodeList(*mimeTypes);
    entry.flatpakId = string("X-Flatpak");
    entry.snapInstanceName = string("X-SnapInstanceName");
    entry.appImageVersion = string("X-AppImage-Version");
    // A blank value is treated like a missing key, so a set optional here holds some visible text.
    for (std::optional<std::string>* optional : {&entry.flatpakId, &entry.snapInstanceName, &entry.appImageVersion})
        if (*optional && trimmed(**optional).empty()) optional->reset();
    return entry;
}

namespace {

// One argument of an Exec line as written: literal text and field codes.
struct Piece {
    std::string text;  // literal text, when code is 0
    char code = 0;     // a field code letter
};
using Token = std::vector<Piece>;

bool isSeparator(char c)
{
    // A newline can occur because decodeString() turns \n into one.
    return c == ' ' || c == '\t' || c == '\n';
}

bool isDeprecatedCode(char code)
{
    return code == 'd' || code == 'D' || code == 'n' || code == 'N' || code == 'v' || code == 'm';
}

// Splits the line into tokens; nothing when it is malformed.
std::optional<std::vector<Token>> tokenize(std::string_view line)
{
    std::vector<Token> tokens;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        while (i < n && isSeparator(line[i])) ++i;
        if (i == n) break;
        Token token;
        // Gives the literal piece at the token's end, starting a new one after a field code, so
        // a"b"c collects into a single piece. The reference is valid until the token gains another
        // piece.
        const auto literal = [&token]() -> std::string& {
            if (token.empty() || token.back().code != 0) token.push_back({});
            return token.back().text;
        };
        bool quotedAny = false;
        while (i < n && !isSeparator(line[i])) {
            const char c = line[i];
            if (c == '"') {
                quotedAny = true;
                std::string& text = literal();
                ++i;
                bool closed = false;
                while (i < n) {
                    const char q = line[i];
                    if (q == '"') {
                        closed = true;
                        ++i;
                        break;
                    }
                    if (q == '%') return std::nullopt;  // field codes are not allowed in quotes
                    if (q == '\\') {
                        if (i + 1 == n) return std::nullopt;
                        const char next = line[i + 1];
                        // These four lose their backslash inside quotes. Before any other
                        // character the backslash is kept as text and that character is read on
                        // the next pass.
                        if (next == '"' || next == '`' || next == '$' || next == '\\') {
                            text.push_back(next);
                            i += 2;
                            continue;
                        }
                    }
                    text.push_back(q);
                    ++i;
                }
                if (!closed) return std::nullopt;
                // A closing quote does not end the argument: "a b"c gives the single argument a
                // bc.
                continue;
            }
            if (c == '\\') {
                if (i + 1 == n) return std::nullopt;
                literal().push_back(line[i + 1]);
                i += 2;
                continue;
            }
            if (c == '%') {
                if (i + 1 == n) return std::nullopt;
                const char code = line[i + 1];
                // From here i is past the code, and the stand-alone check below looks at the
                // character that follows it.
                i += 2;
                if (code == '%') {
                    literal().push_back('%');
                    continue;
                }
                const bool standsAlone = code == 'F' || code == 'U' || code == 'i';
                const bool inline_ = code == 'f' || code == 'u' || code == 'c' || code == 'k';
                if (!standsAlone && !inline_ && !isDeprecatedCode(code)) return std::nullopt;
                // Three ways of not standing alone: text or a code before it (--x=%F), quotes
                // before it (""%F), and anything but a separator after it (%Fx).
                if (standsAlone && (!token.empty() || quotedAny || (i < n && !isSeparator(line[i]))))
                    return std::nullopt;
                token.push_back({{}, code});
                continue;
            }
            literal().push_back(c);
            ++i;
        }
        // An argument of only quotes ("") is an empty argument, kept.
        if (token.empty() && quotedAny) token.push_back({});
        tokens.push_back(std::move(token));
    }
    return tokens;
}

}  // namespace

std::optional<std::vector<std::string>> expandExec(std::string_view exec, const ExecInputs& inputs)
{
    const std::optional<std::vector<Token>> tokens = tokenize(exec);
    if (!tokens) return std::nullopt;
    std::vector<std::string> argv;
    for (const Token& token : *tokens) {
        // An argument that is one lone code may expand to none or several arguments. In this
        // switch "continue" moves on to the next token without adding one, while "break" leads to
        // the joining below, which adds exactly one.
        if (token.size() == 1 && token.front().code != 0) {
            switch (token.front().code) {
            case 'F':
                for (const std::string& file : inputs.files) argv.push_back(file);
                continue;
            case 'U':
                for (const std::string& file : inputs.files) argv.push_back(FileUri::fromPath(file));
                continue;
            case 'i':
                if (!inputs.icon.empty()) {
                    argv.emplace_back("--icon");
                    argv.push_back(inputs.icon);
                }
                continue;
            case 'f':
            case 'u':
                // This applies to a lone code. With no files, --file=%f still yields the argument
                // "--file=".
                if (inputs.files.empty()) continue;
                break;
            // %c and %k alone go on to the joining, so an empty name or location gives an empty
            // argument instead of none.
            default:
                if (isDeprecatedCode(token.front().code)) continue;
                break;
            }
        }
        std::string argument;
        for (const Piece& piece : token) {
            switch (piece.code) {
            case 0: argument += piece.text; break;
            case 'f':
                if (!inputs.files.empty()) argument += inputs.files.front();
                break;
            case 'u':
                if (!inputs.files.empty()) argument += FileUri::fromPath(inputs.files.front());
                break;
            case 'c': argument += inputs.name; break;
            case 'k': argument += inputs.location; break;
            default: break;  // deprecated codes expand to nothing
            }
        }
        argv.push_back(std::move(argument));
    }
    // An Exec line that expands to nothing, or whose first argument is empty, names no program.
    // Callers can therefore use argv[0] without checking the size.
    if (argv.empty() || argv.front().empty()) return std::nullopt;
    return argv;
}

std::optional<std::string> execProgram(std::string_view exec)
{
    // Expanding without files makes lone file codes vanish, so they cannot be mistaken for the
    // program.
    const std::optional<std::vector<std::string>> argv = expandExec(exec, {});
    if (!argv) return std::nullopt;
    size_t index = 0;
    if (PathText::lastPathComponent((*argv)[0]) == "env") {
        index = 1;
        while (index < argv->size()) {
            const std::string& argument = (*argv)[index];
            // These options have their value in the next argument, so both are skipped. In "env -u
            // LANG A=1 /snap/bin/x %u" the index goes 1, 3, 4 and stops at "/snap/bin/x".
            if (argument == "-u" || argument == "--unset" || argument == "-C" || argument == "--chdir") index += 2;
            else if (argument.starts_with("-") || argument.find('=') != std::string::npos) ++index;
            else break;
        }
    }
    // The index can pass the end when "env" has no program after it or when one of those options
    // is last.
    if (index >= argv->size() || (*argv)[index].empty()) return std::nullopt;
    return (*argv)[index];
}

}  // namespace brackwyn::platform::DesktopEntry
