#pragma once

// One JSON value tree with its own reader and writer, for the records the
// application stores as JSON text (chat subjects, fact sheets, answers) and
// for generated content.
//
// Why not QJsonValue: it keeps every number as a double, so a 64-bit file
// number or change-event id above 2^53 would come back changed, and it
// drops the order of keys. Here:
// - integers stay exact: signed 64-bit, and unsigned 64-bit above the signed
//   range; other numbers are doubles, written in their shortest form that
//   reads back to the same double;
// - objects keep their keys in the order they were written or read;
// - strings are bytes. File names need not be UTF-8, so a string that holds
//   invalid UTF-8 is written with each bad byte as the escape "\udcXX" (a
//   lone low surrogate, which well-formed text never produces) and read back
//   to that byte: any byte string survives a write and a read exactly.
// Dates are numbers of seconds since 1970-01-01 00:00:00 UTC, with fraction.
//
// Decoding a record goes through FieldReader: it looks keys up by name,
// checks each value's type, and keeps the first failure, so a record's
// decoder reads all its fields in a row and checks once at the end.

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace brackwyn::platform::Json {

class Value;
struct Member;

using Date = std::chrono::system_clock::time_point;
using Array = std::vector<Value>;

// A failure to read JSON text or to decode a record from it. The message
// names keys and positions, never the values (they may be private names).
struct Error {
    std::string message;
    const std::string& description() const { return message; }
    friend bool operator==(const Error&, const Error&) = default;
};

template <typename T>
using Decoded = std::expected<T, Error>;

// An object: members in their order. Equal keys may occur in text read from
// elsewhere; lookups then see the last one.
class Object {
public:
    // Declared here and defined once Member is complete (below), so that
    // nothing needs the member type before it exists.
    Object();
    ~Object();
    Object(const Object&);
    Object(Object&&) noexcept;
    Object& operator=(const Object&);
    Object& operator=(Object&&) noexcept;

    Object& add(std::string key, Value value);
    // Adds the member only when the optional holds a value.
    template <typename T>
    Object& addIfPresent(std::string key, const std::optional<T>& value);

    const Value* find(std::string_view key) const;
    const std::vector<Member>& members() const { return members_; }
    std::size_t size() const;

    friend bool operator==(const Object&, const Object&);

private:
    std::vector<Member> members_;
};

class Value {
public:
    enum class Type { null, boolean, integer, unsignedInteger, real, string, array, object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    template <std::integral I>
        requires(!std::same_as<I, bool> && !std::same_as<I, char>)
    Value(I number)
    {
        if constexpr (std::is_signed_v<I>) {
            data_ = static_cast<std::int64_t>(number);
        } else {
            setUnsigned(static_cast<std::uint64_t>(number));
        }
    }
    Value(double number) : data_(number) {}
    Value(std::string text) : data_(std::move(text)) {}
    Value(std::string_view text) : data_(std::string(text)) {}
    Value(const char* text) : data_(std::string(text)) {}
    Value(Array array) : data_(std::move(array)) {}
    Value(Object object) : data_(std::move(object)) {}

    Type type() const { return static_cast<Type>(data_.index()); }
    bool isNull() const { return type() == Type::null; }
    bool isNumber() const { return type() == Type::integer || type() == Type::unsignedInteger || type() == Type::real; }

    std::optional<bool> toBool() const;
    // Numbers with an integral value in the target's range (1.0 reads as 1,
    // 1.5 reads as nothing).
    std::optional<std::int64_t> toInt64() const;
    std::optional<std::uint64_t> toUInt64() const;
    // Any number.
    std::optional<double> toDouble() const;
    const std::string* string() const { return std::get_if<std::string>(&data_); }
    const Array* array() const { return std::get_if<Array>(&data_); }
    const Object* object() const { return std::get_if<Object>(&data_); }
    // The member of an object, or nullptr (also for a value that is no object).
    const Value* find(std::string_view key) const;

    // Numbers compare by their stored kind and value: an unsigned number is
    // only ever stored above the signed range, so equal integers are equal.
    friend bool operator==(const Value&, const Value&);

private:
    void setUnsigned(std::uint64_t number);

    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> data_;
};

struct Member {
    std::string key;
    Value value;
    friend bool operator==(const Member&, const Member&) = default;
};

inline Object::Object() = default;
inline Object::~Object() = default;
inline Object::Object(const Object&) = default;
inline Object::Object(Object&&) noexcept = default;
inline Object& Object::operator=(const Object&) = default;
inline Object& Object::operator=(Object&&) noexcept = default;
inline std::size_t Object::size() const { return members_.size(); }

inline Object& Object::add(std::string key, Value value)
{
    members_.push_back(Member{std::move(key), std::move(value)});
    return *this;
}

template <typename T>
Object& Object::addIfPresent(std::string key, const std::optional<T>& value)
{
    if (value) add(std::move(key), Value(*value));
    return *this;
}

// Arrays of strings, and of records by their toJson().
inline Array arrayOf(const std::vector<std::string>& items) { return Array(items.begin(), items.end()); }
template <typename Record>
    requires requires(const Record& r) { r.toJson(); }
Array arrayOf(const std::vector<Record>& items)
{
    Array out;
    out.reserve(items.size());
    for (const Record& item : items) out.push_back(item.toJson());
    return out;
}

// Nesting deeper than this is refused by the reader (and never written by
// the application), so hostile text cannot exhaust the stack.
inline constexpr int maximumDepth = 256;

// Reads one value; only white space may surround it.
Decoded<Value> read(std::string_view text);

// Compact text (no white space), members in order. Fails only for a number
// that is not finite, which JSON cannot express.
Decoded<std::string> write(const Value& value);

// Dates as seconds since 1970 with fraction. The conversion back gives the
// nearest representable date, and converting that again gives the same
// number, so stored dates are stable through any number of round trips;
// seconds that are not finite or lie beyond what a date holds give nothing.
double secondsSince1970(Date date);
std::optional<Date> dateFromSecondsSince1970(double seconds);
inline Value dateValue(Date date) { return Value(secondsSince1970(date)); }

// Reads the fields of one record object. Required fields must be present,
// not null and of the right type; optional fields may be missing or null.
// The first failure is kept and later reads return empty values, so a
// decoder reads every field and then calls finish().
class FieldReader {
public:
    // `record` names the record in failure messages ("ItemFacts").
    FieldReader(const Value& value, std::string_view record);

    bool ok() const { return !error_; }
    const Error& error() const { return *error_; }

    std::string string(std::string_view key);
    std::optional<std::string> optionalString(std::string_view key);
    std::int64_t int64(std::string_view key);
    std::optional<std::int64_t> optionalInt64(std::string_view key);
    std::uint64_t uint64(std::string_view key);
    std::optional<std::uint64_t> optionalUInt64(std::string_view key);
    double real(std::string_view key);
    std::optional<double> optionalReal(std::string_view key);
    bool boolean(std::string_view key);
    std::optional<bool> optionalBoolean(std::string_view key);
    Date date(std::string_view key);
    std::optional<Date> optionalDate(std::string_view key);
    std::vector<std::string> strings(std::string_view key);

    // A string that `parse(std::string_view) -> std::optional<T>` accepts
    // (an identifier, say); any other string fails.
    template <typename T, typename Parse>
    T parsed(std::string_view key, Parse parse)
    {
        const std::string raw = string(key);
        if (!ok()) return T{};
        if (auto value = parse(raw)) return *value;
        fail(key, "holds an unknown value");
        return T{};
    }
    // A case of an enumeration by its raw name.
    template <typename E, typename Parse>
    E enumeration(std::string_view key, Parse parse)
    {
        return parsed<E>(key, parse);
    }

    // A nested record, decoded by `decode(const Value&) -> Decoded<T>`.
    template <typename T, typename Decode>
    T record(std::string_view key, Decode decode)
    {
        const Value* v = required(key);
        if (!v) return T{};
        return take<T>(key, decode(*v));
    }
    template <typename T, typename Decode>
    std::optional<T> optionalRecord(std::string_view key, Decode decode)
    {
        const Value* v = optional(key);
        if (!v) return std::nullopt;
        return take<T>(key, decode(*v));
    }

    // An array whose every element `decode` reads.
    template <typename T, typename Decode>
    std::vector<T> list(std::string_view key, Decode decode)
    {
        const Value* v = required(key);
        if (!v) return {};
        return elements<T>(key, *v, decode);
    }
    template <typename T, typename Decode>
    std::optional<std::vector<T>> optionalList(std::string_view key, Decode decode)
    {
        const Value* v = optional(key);
        if (!v) return std::nullopt;
        std::vector<T> out = elements<T>(key, *v, decode);
        if (!ok()) return std::nullopt;
        return out;
    }

    // The decoded record, or the first failure.
    template <typename T>
    Decoded<T> finish(T value) const
    {
        if (error_) return std::unexpected(*error_);
        return value;
    }

    void fail(std::string_view key, std::string_view problem);

private:
    // The value of a required key; records a failure and gives nullptr when
    // it is missing or null (or when an earlier read failed).
    const Value* required(std::string_view key);
    // The value of an optional key; nullptr when missing, null or failed.
    const Value* optional(std::string_view key);

    template <typename T>
    T take(std::string_view key, Decoded<T> decoded)
    {
        if (decoded) return std::move(*decoded);
        fail(key, decoded.error().message);
        return T{};
    }

    template <typename T, typename Decode>
    std::vector<T> elements(std::string_view key, const Value& v, Decode& decode)
    {
        std::vector<T> out;
        const Array* items = v.array();
        if (!items) {
            fail(key, "is not an array");
            return out;
        }
        out.reserve(items->size());
        for (const Value& item : *items) {
            Decoded<T> decoded = decode(item);
            if (!decoded) {
                fail(key, decoded.error().message);
                return {};
            }
            out.push_back(std::move(*decoded));
        }
        return out;
    }

    const Object* object_ = nullptr;
    std::string record_;
    std::optional<Error> error_;
};

}  // namespace brackwyn::platform::Json
