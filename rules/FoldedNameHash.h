#pragma once

// Names and extensions of a scan are compared with the rule tables as 64-bit
// hashes taken straight from the tree's name bytes, so that the walk over
// millions of items builds no text for the many that no rule is about.
//
// The hash is FNV-1a (64-bit) over the bytes, with ASCII capitals folded to
// small letters before they are mixed in; every other byte, including each
// byte of a multi-byte character, goes in unchanged.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace brackwyn {

inline constexpr std::uint64_t foldedHashOffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t foldedHashPrime = 0x100000001b3ULL;

constexpr std::uint64_t foldedNameHash(std::string_view bytes)
{
    std::uint64_t hash = foldedHashOffsetBasis;
    for (const char c : bytes) {
        auto b = static_cast<std::uint8_t>(c);
        if (b >= 0x41 && b <= 0x5A) b |= 0x20;
        hash = (hash ^ b) * foldedHashPrime;
    }
    return hash;
}

// A fixed set of folded hashes, looked up without hashing again: open
// addressing over a power-of-two table kept at most a quarter full, so a miss
// (the usual answer) costs one or two probes.
class FoldedHashSet {
public:
    FoldedHashSet() = default;
    explicit FoldedHashSet(std::span<const std::uint64_t> values)
    {
        std::size_t capacity = 16;
        while (capacity < values.size() * 4) capacity <<= 1;
        slots_.assign(capacity, 0);
        mask_ = capacity - 1;
        for (const std::uint64_t v : values) insert(v);
    }

    bool contains(std::uint64_t value) const
    {
        if (value == 0) return hasZero_;
        if (slots_.empty()) return false;
        for (std::size_t i = slot(value);; i = (i + 1) & mask_) {
            const std::uint64_t s = slots_[i];
            if (s == value) return true;
            if (s == 0) return false;
        }
    }

    std::size_t size() const { return count_; }

private:
    std::size_t slot(std::uint64_t value) const
    {
        // The low bits of FNV-1a are weaker than its high bits: mix first.
        std::uint64_t x = value ^ (value >> 31);
        x *= 0x9e3779b97f4a7c15ULL;
        return static_cast<std::size_t>(x >> 32) & mask_;
    }

    void insert(std::uint64_t value)
    {
        if (value == 0) {
            if (!hasZero_) ++count_;
            hasZero_ = true;
            return;
        }
        for (std::size_t i = slot(value);; i = (i + 1) & mask_) {
            if (slots_[i] == value) return;
            if (slots_[i] == 0) {
                slots_[i] = value;
                ++count_;
                return;
            }
        }
    }

    std::vector<std::uint64_t> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
    bool hasZero_ = false;
};

// The extension of a name for hashing: the bytes after its last ".", only
// when that "." is neither the first nor the last byte. Empty otherwise.
constexpr std::string_view nameExtension(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

}  // namespace brackwyn
