/*
 * Turns JSON text into a tree of Values and back, converts dates to seconds and back, and decodes
 * record objects field by field. Text goes through a recursive descent Reader that keeps one
 * position and the first error; writing recurses over the tree and appends to one string. The two
 * directions depend on each other: the escape the writer gives a byte that is not UTF-8 must be
 * the one the Reader turns back into that byte, and both keep to the same split between signed and
 * unsigned integers. FieldReader works on a finished tree, and once one field has failed its later
 * reads do nothing, so callers check for failure once at the end.
 */
#include "platform/Json.h"

#include "platform/Utf8.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace brackwyn::platform::Json {

// ---------------------------------------------------------------------------
// Values

const Value* Object::find(std::string_view key) const
{
    // Walking backwards makes the last of several equal keys win: {"a":1,"a":2} answers 2. The
    // search is linear, and the pointer returned points into members_, so adding a member may
    // invalidate it.
    for (auto it = members_.rbegin(); it != members_.rend(); ++it)
        if (it->key == key) return &it->value;
    return nullptr;
}

// Order and repeated keys count: {"a":1,"b":2} and {"b":2,"a":1} are different objects here.
bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

// The variant compares the kind first, so the integer 1 and the double 1.0 are unequal, and a NaN
// is unequal even to itself.
bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

void Value::setUnsigned(std::uint64_t number)
{
    // Values that fit are stored as signed, so 5u and 5 become the same kind and compare equal.
    // Only numbers from 9223372036854775808 up stay unsigned, which toInt64 relies on when it
    // refuses that kind outright.
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        data_ = static_cast<std::int64_t>(number);
    else
        data_ = number;
}

std::optional<bool> Value::toBool() const
{
    // Nothing is converted: the number 1 and the string "true" give no boolean.
    if (const bool* b = std::get_if<bool>(&data_)) return *b;
    return std::nullopt;
}

namespace {

// A double with an integral value inside [low, high) of the target type.
template <typename I>
std::optional<I> integralDouble(double d)
{
    // Infinities and NaN have to go before the cast below, which is undefined for them; a number
    // with a fraction, such as 1.5, is refused rather than cut.
    if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
    // Both bounds are powers of two, so the comparisons are exact.
    constexpr double low = std::is_signed_v<I> ? -9223372036854775808.0 : 0.0;
    constexpr double high = std::is_signed_v<I> ? 9223372036854775808.0 : 18446744073709551616.0;
    // The low bound is allowed and the high one is not: -2^63 fits a signed 64-bit integer, while
    // 2^63 is one more than its maximum and casting it would be undefined.
    if (d < low || d >= high) return std::nullopt;
    return static_cast<I>(d);
}

}  // namespace

std::optional<std::int64_t> Value::toInt64() const
{
    if (const auto* i = std::get_if<std::int64_t>(&data_)) return *i;
    if (const auto* d = std::get_if<double>(&data_)) return integralDouble<std::int64_t>(*d);
    return std::nullopt;  // unsigned values lie above the signed range
}

std::optional<std::uint64_t> Value::toUInt64() const
{
    if (const auto* i = std::get_if<std::int64_t>(&data_)) {
        // Without this test the cast would wrap, turning -1 into 18446744073709551615.
        if (*i < 0) return std::nullopt;
        return static_cast<std::uint64_t>(*i);
    }
    if (const auto* u = std::get_if<std::uint64_t>(&data_)) return *u;
    if (const auto* d = std::get_if<double>(&data_)) return integralDouble<std::uint64_t>(*d);
    return std::nullopt;
}

std::optional<double> Value::toDouble() const
{
    // Integers beyond 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992. Use
    // toInt64 or toUInt64 where the exact number matters.
    if (const auto* i = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*i);
    if (const auto* u = std::get_if<std::uint64_t>(&data_)) return static_cast<double>(*u);
    if (const auto* d = std::get_if<double>(&data_)) return *d;
    return std::nullopt;
}

const Value* Value::find(std::string_view key) const
{
    const Object* o = object();
    return o ? o->find(key) : nullptr;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// The parse methods share pos_, a byte offset into text_. On success they leave it just past what
// they read; on failure they return false with error_ set, and the partial result is dropped. The
// text is only viewed, so it must outlive the reader.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    Decoded<Value> document()
    {
        skipSpace();
        Value value;
        // Every path that returns false has gone through failure(), so error_ holds a value here.
        if (!parseValue(value, 0)) return std::unexpected(*error_);
        skipSpace();
        // Catches what a value's own parser leaves behind: in "truex" the literal is accepted and
        // the "x" is refused here.
        if (pos_ != text_.size()) return failure("unexpected text after the value");
        return value;
    }

private:
    std::unexpected<Error> failure(std::string_view what)
    {
        // The first error is kept, with the position at which it was found; later calls return
        // that same error.
        if (!error_) error_ = Error{std::string(what) + " at offset " + std::to_string(pos_)};
        return std::unexpected(*error_);
    }
    // Records the error and gives false, so that a parse method can report and leave in one
    // statement.
    bool fail(std::string_view what)
    {
        (void)failure(what);
        return false;
    }

    void skipSpace()
    {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            // Exactly the four characters JSON counts as white space; std::isspace would also
            // accept vertical tab and form feed.
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }

    bool literal(std::string_view word)
    {
        if (text_.substr(pos_, word.size()) != word) return fail("invalid literal");
        pos_ += word.size();
        return true;
    }

    // `depth` is the number of arrays and objects around this value. The value must start at pos_,
    // as leading white space is skipped by the callers.
    bool parseValue(Value& out, int depth)
    {
        if (pos_ >= text_.size()) return fail("unexpected end of text");
        switch (text_[pos_]) {
        case '{': return parseObject(out, depth + 1);
        case '[': return parseArray(out, depth + 1);
        case '"': {
            std::string s;
            if (!parseString(s)) return false;
            out = Value(std::move(s));
            return true;
        }
        case 't':
            if (!literal("true")) return false;
            out = Value(true);
            return true;
        case 'f':
            if (!literal("false")) return false;
            out = Value(false);
            return true;
        case 'n':
            if (!literal("null")) return false;
            out = Value();
            return true;
        // Any other character lands here, so stray text such as "x" is reported by parseNumber as
        // an invalid value.
        default: return parseNumber(out);
        }
    }

    bool parseObject(Value& out, int depth)
    {
        // The outermost object or array has depth 1, so 256 levels are accepted and the 257th is
        // refused before the recursion goes on.
        if (depth > maximumDepth) return fail("nesting too deep");
        ++pos_;  // '{'
        Object object;
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            out = Value(std::move(object));
            return true;
        }
        for (;;) {
            skipSpace();
            // This also refuses a trailing comma: after the comma in {"a":1,} the loop comes back
            // here and finds '}' instead of a quote.
            if (pos_ >= text_.size() || text_[pos_] != '"') return fail("expected a key");
            std::string key;
            if (!parseString(key)) return false;
            skipSpace();
            if (pos_ >= text_.size() || text_[pos_] != ':') return fail("expected ':'");
            ++pos_;
            skipSpace();
            Value value;
            if (!parseValue(value, depth)) return false;
            // Repeated keys are all kept, in order; the choice between them is left to
            // Object::find.
            object.add(std::move(key), std::move(value));
            skipSpace();
            if (pos_ >= text_.size()) return fail("unexpected end of text");
            if (text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (text_[pos_] == '}') {
                ++pos_;
                out = Value(std::move(object));
                return true;
            }
            return fail("expected ',' or '}'");
        }
    }

    bool parseArray(Value& out, int depth)
    {
        // Arrays and objects draw on the same depth count, so mixing them does not allow deeper
        // nesting.
        if (depth > maximumDepth) return fail("nesting too deep");
        ++pos_;  // '['
        Array array;
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            out = Value(std::move(array));
            return true;
        }
        for (;;) {
            skipSpace();
            Value value;
            // After a trailing comma, as in [1,], this call meets ']' and fails with "invalid
            // value".
            if (!parseValue(value, depth)) return false;
            array.push_back(std::move(value));
            skipSpace();
            if (pos_ >= text_.size()) return fail("unexpected end of text");
            if (text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (text_[pos_] == ']') {
                ++pos_;
                out = Value(std::move(array));
                return true;
            }
            return fail("expected ',' or ']'");
        }
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Four hex digits at pos_ (after "\u").
    bool hex4(char32_t& unit)
    {
        // Checked up front so that the loop below can index four characters without passing the
        // end of the text.
        if (pos_ + 4 > text_.size()) return fail("truncated \\u escape");
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(text_[pos_ + i]);
            if (d < 0) return fail("invalid \\u escape");
            // Each digit shifts the earlier ones up by four bits: "00e9" goes 0, 0, 0xE, 0xE9.
            unit = (unit << 4) | static_cast<char32_t>(d);
        }
        // The position moves only when all four digits are good, so an error names the offset of
        // the first digit.
        pos_ += 4;
        return true;
    }

    // Reads from the opening quote to just past the closing one, for keys and values alike. It
    // appends to `out`, so the caller passes an empty string.
    bool parseString(std::string& out)
    {
        ++pos_;  // opening quote
        for (;;) {
            if (pos_ >= text_.size()) return fail("unterminated string");
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return true;
            }
            // The cast matters where char is signed: bytes from 0x80 up would be negative, count
            // as less than 0x20, and every non-ASCII string would be refused.
            if (static_cast<unsigned char>(c) < 0x20) return fail("control character in string");
            if (c != '\\') {
                // Bytes pass through as they are, valid UTF-8 or not.
                out.push_back(c);
                ++pos_;
                continue;
            }
            ++pos_;
            if (pos_ >= text_.size()) return fail("unterminated string");
            const char e = text_[pos_++];
            switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                char32_t unit = 0;
                if (!hex4(unit)) return false;
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    // A high surrogate takes the low one that follows.
                    if (text_.substr(pos_, 2) == "\\u") {
                        // Remembered because the next escape may turn out not to be a low
                        // surrogate, and then has to be read again on its own.
                        const std::size_t save = pos_;
                        pos_ += 2;
                        char32_t low = 0;
                        if (!hex4(low)) return false;
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            Utf8::append(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                            break;
                        }
                        pos_ = save;
                    }
                    Utf8::append(out, Utf8::replacementCharacter);
                } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
                    // The writer's form of one byte that was not UTF-8.
                    out.push_back(static_cast<char>(unit - 0xDC00));
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    // The remaining lone low surrogates, 0xDC00 to 0xDC7F and 0xDD00 to 0xDFFF,
                    // stand for no byte, as the writer escapes only bytes from 0x80 up in this
                    // way.
                    Utf8::append(out, Utf8::replacementCharacter);
                } else {
                    Utf8::append(out, unit);
                }
                break;
            }
            default: return fail("invalid escape");
            }
        }
    }

    // Checks the JSON grammar by hand first and converts afterwards, because std::from_chars is
    // looser: it accepts leading zeros and, for doubles, words such as "inf".
    bool parseNumber(Value& out)
    {
        const std::size_t start = pos_;
        bool integral = true;
        if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
        const auto digits = [&] {
            const std::size_t from = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
            return pos_ - from;
        };
        // Taken after the minus sign, so that "-01" is refused for its leading zero just as "01"
        // is, while "0" and "-0.5" pass.
        const std::size_t intStart = pos_;
        const std::size_t intDigits = digits();
        if (intDigits == 0) return fail("invalid value");
        if (intDigits > 1 && text_[intStart] == '0') return fail("leading zero in number");
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            integral = false;
            if (digits() == 0) return fail("invalid number");
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            integral = false;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            if (digits() == 0) return fail("invalid number");
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        // Signed is tried first, then unsigned, the same split as in setUnsigned. A fraction or an
        // exponent makes a double even when the value is whole, so 1e3 is stored as 1000.0.
        if (integral) {
            std::int64_t i = 0;
            if (auto r = std::from_chars(first, last, i); r.ec == std::errc() && r.ptr == last) {
                out = Value(i);
                return true;
            }
            // Only numbers without a sign can lie in the unsigned range above the signed one:
            // 9223372036854775808 is kept exactly here.
            if (*first != '-') {
                std::uint64_t u = 0;
                if (auto r = std::from_chars(first, last, u); r.ec == std::errc() && r.ptr == last) {
                    out = Value(u);
                    return true;
                }
            }
        }
        // Also reached by integers too large for both 64-bit kinds, which lose exactness as
        // doubles: 18446744073709551617 is read as 2^64.
        double d = 0;
        const auto r = std::from_chars(first, last, d);
        if (r.ec != std::errc() || r.ptr != last || !std::isfinite(d)) {
            // Moves back so that the error names where the number begins, not where it ends.
            pos_ = start;
            return fail("number out of range");
        }
        out = Value(d);
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::optional<Error> error_;
};

}  // namespace

Decoded<Value> read(std::string_view text) { return Reader(text).document(); }

// ---------------------------------------------------------------------------
// Writing

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

void writeEscapedUnit(std::string& out, unsigned unit)
{
    out += "\\u";
    out.push_back(hexDigits[(unit >> 12) & 0xF]);
    out.push_back(hexDigits[(unit >> 8) & 0xF]);
    out.push_back(hexDigits[(unit >> 4) & 0xF]);
    out.push_back(hexDigits[unit & 0xF]);
}

void writeString(std::string& out, std::string_view s)
{
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[pos]);
        if (c < 0x80) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Control characters without a short form need the long escape, since the reader
                // refuses them raw.
                if (c < 0x20)
                    writeEscapedUnit(out, c);
                else
                    out.push_back(static_cast<char>(c));
            }
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const char32_t cp = Utf8::decodeOne(s, pos);
        if (cp == Utf8::replacementCharacter && pos - start == 1) {
            writeEscapedUnit(out, 0xDC00u + c);  // a byte that is not UTF-8
        } else {
            out.append(s.substr(start, pos - start));
        }
    }
    out.push_back('"');
}

// Appends the value to `out` and returns false at the first number that is not finite, leaving
// partial text that write() drops. Depth is not checked here: a tree nested deeper than
// maximumDepth is written, but read() refuses the result.
bool writeValue(std::string& out, const Value& value)
{
    switch (value.type()) {
    case Value::Type::null: out += "null"; return true;
    case Value::Type::boolean: out += *value.toBool() ? "true" : "false"; return true;
    case Value::Type::integer: out += std::to_string(*value.toInt64()); return true;
    case Value::Type::unsignedInteger: out += std::to_string(*value.toUInt64()); return true;
    case Value::Type::real: {
        const double d = *value.toDouble();
        if (!std::isfinite(d)) return false;
        char buffer[32];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
        out.append(buffer, r.ptr);
        return true;
    }
    case Value::Type::string: writeString(out, *value.string()); return true;
    case Value::Type::array: {
        out.push_back('[');
        bool first = true;
        for (const Value& item : *value.array()) {
            if (!first) out.push_back(',');
            first = false;
            if (!writeValue(out, item)) return false;
        }
        out.push_back(']');
        return true;
    }
    case Value::Type::object: {
        out.push_back('{');
        bool first = true;
        for (const Member& m : value.object()->members()) {
            if (!first) out.push_back(',');
            first = false;
            writeString(out, m.key);
            out.push_back(':');
            if (!writeValue(out, m.value)) return false;
        }
        out.push_back('}');
        return true;
    }
    }
    return false;
}

}  // namespace

Decoded<std::string> write(const Value& value)
{
    std::string out;
    // The message is fixed because a number that is not finite is the only failure writeValue
    // meets; another kind of failure would need its own message.
    if (!writeValue(out, value)) return std::unexpected(Error{"a number is not finite"});
    return out;
}

// ---------------------------------------------------------------------------
// Dates

namespace {
using Nanoseconds = std::chrono::nanoseconds;
constexpr std::int64_t nanosPerSecond = 1'000'000'000;
}  // namespace

double secondsSince1970(Date date)
{
    const std::int64_t ns = std::chrono::duration_cast<Nanoseconds>(date.time_since_epoch()).count();
    // Whole seconds and the fraction apart, so that the fraction keeps its
    // nanoseconds before the sum is rounded once.
    std::int64_t whole = ns / nanosPerSecond;
    std::int64_t rest = ns % nanosPerSecond;
    // Integer division rounds towards zero, so dates before 1970 leave a negative rest. For -1.5
    // seconds this turns -1 and -500000000 into -2 and 500000000, which add up to the same time
    // with a fraction from 0 up to 1, as dateFromSecondsSince1970 splits it.
    if (rest < 0) {
        rest += nanosPerSecond;
        --whole;
    }
    return static_cast<double>(whole) + static_cast<double>(rest) / 1e9;
}

std::optional<Date> dateFromSecondsSince1970(double seconds)
{
    // A signed 64-bit count of nanoseconds spans about ±292 years.
    constexpr double limit = 9.2e9;
    // Tested before the casts, which are undefined for NaN or numbers out of range. The limit
    // gives 9.2e18 nanoseconds, just under the signed 64-bit maximum of about 9.223e18.
    if (!std::isfinite(seconds) || seconds > limit || seconds < -limit) return std::nullopt;
    const double whole = std::floor(seconds);
    const double fraction = seconds - whole;  // exact: both lie in the same binade or below
    // Only the fraction is scaled in floating point; the whole seconds are multiplied as integers
    // and stay exact. -1.5 splits into -2 and 0.5, giving -2000000000 + 500000000. A fraction that
    // rounds up to a full second simply carries over in the sum.
    std::int64_t ns = static_cast<std::int64_t>(whole) * nanosPerSecond + std::llround(fraction * 1e9);
    return Date(std::chrono::duration_cast<Date::duration>(Nanoseconds(ns)));
}

// ---------------------------------------------------------------------------
// Record fields

FieldReader::FieldReader(const Value& value, std::string_view record) : object_(value.object()), record_(record)
{
    // A missing object_ thus always comes with an error, and required() and optional() test the
    // error before they use the pointer. object_ points into the value passed in, which must
    // outlive the reader.
    if (!object_) error_ = Error{record_ + " is not an object"};
}

void FieldReader::fail(std::string_view key, std::string_view problem)
{
    // Later problems are ignored, so the message names the first field that failed in reading
    // order. A nested record's message arrives as `problem`, so the texts chain: Outer: "item"
    // Inner: "size" is missing.
    if (error_) return;
    error_ = Error{record_ + ": \"" + std::string(key) + "\" " + std::string(problem)};
}

const Value* FieldReader::required(std::string_view key)
{
    if (error_) return nullptr;
    const Value* v = object_->find(key);
    // An explicit null counts as missing, the same as a key that is not there.
    if (!v || v->isNull()) {
        fail(key, "is missing");
        return nullptr;
    }
    return v;
}

const Value* FieldReader::optional(std::string_view key)
{
    if (error_) return nullptr;
    const Value* v = object_->find(key);
    // Absence is no failure here, unlike in required(); a value of the wrong type is left for the
    // caller to refuse.
    if (!v || v->isNull()) return nullptr;
    return v;
}

namespace {
// Unwraps a converted number or boolean, or records the failure and gives a zero value. A number
// that does not fit counts as the wrong type too: 1.5 or 2^63 for a signed integer.
template <typename T>
T orFail(FieldReader& reader, std::string_view key, std::optional<T> value)
{
    if (value) return *value;
    reader.fail(key, "has the wrong type");
    return T{};
}
}  // namespace

std::string FieldReader::string(std::string_view key)
{
    const Value* v = required(key);
    if (!v) return {};
    if (const std::string* s = v->string()) return *s;
    fail(key, "has the wrong type");
    return {};
}

std::optional<std::string> FieldReader::optionalString(std::string_view key)
{
    const Value* v = optional(key);
    if (!v) return std::nullopt;
    if (const std::string* s = v->string()) return *s;
    // A present value of the wrong type fails the whole record. The result looks the same as for a
    // missing key, so only ok() or finish() tells them apart; the other optional readers behave
    // alike.
    fail(key, "has the wrong type");
    return std::nullopt;
}

std::int64_t FieldReader::int64(std::string_view key)
{
    const Value* v = required(key);
    return v ? orFail(*this, key, v->toInt64()) : 0;
}

std::optional<std::int64_t> FieldReader::optionalInt64(std::string_view key)
{
    const Value* v = optional(key);
    if (!v) return std::nullopt;
    auto n = v->toInt64();
    if (!n) fail(key, "has the wrong type");
    return n;
}

std::uint64_t FieldReader::uint64(std::string_view key)
{
    const Value* v = required(key);
    return v ? orFail(*this, key, v->toUInt64()) : 0;
}

std::optional<std::uint64_t> FieldReader::optionalUInt64(std::string_view key)
{
    const Value* v = optional(key);
    if (!v) return std::nullopt;
    auto n = v->toUInt64();
    if (!n) fail(key, "has the wrong type");
    return n;
}

double FieldReader::real(std::string_view key)
{
    const Value* v = required(key);
    // Integers are accepted as well, which stored values need because a whole double is written
    // without a point.
    return v ? orFail(*this, key, v->toDouble()) : 0.0;
}

std::optional<double> FieldReader::optionalReal(std::string_view key)
{
    const Value* v = optional(key);
    if (!v) return std::nullopt;
    auto d = v->toDouble();
    if (!d) fail(key, "has the wrong type");
    return d;
}

bool FieldReader::boolean(std::string_view key)
{
    const Value* v = required(key);
    return v ? orFail(*this, key, v->toBool()) : false;
}

std::optional<bool> FieldReader::optionalBoolean(std::string_view key)
{
    const Value* v = optional(key);
    if (!v) return std::nullopt;
    auto b = v->toBool();
    if (!b) fail(key, "has the wrong type");
    return b;
}

Date FieldReader::date(std::string_view key)
{
    const double seconds = real(key);
    // Without this stop the 0.0 that real() returns on failure would be converted as if it had
    // been stored.
    if (!ok()) return Date{};
    if (auto d = dateFromSecondsSince1970(seconds)) return *d;
    fail(key, "is not a date");
    return Date{};
}

std::optional<Date> FieldReader::optionalDate(std::string_view key)
{
    const auto seconds = optionalReal(key);
    // Covers both a missing key and a wrong type; in the second case optionalReal has already
    // recorded the failure.
    if (!seconds) return std::nullopt;
    auto d = dateFromSecondsSince1970(*seconds);
    if (!d) fail(key, "is not a date");
    return d;
}

std::vector<std::string> FieldReader::strings(std::string_view key)
{
    // One element that is not a string fails the field and gives an empty list, never a shortened
    // one.
    return list<std::string>(key, [](const Value& v) -> Decoded<std::string> {
        if (const std::string* s = v.string()) return *s;
        return std::unexpected(Error{"an element is not a string"});
    });
}

}  // namespace brackwyn::platform::Json
