#pragma once

// Shared mutable state is only ever reached while its own lock is held.
// The locks are not re-entrant: a body must not call back into the same
// instance.

#include <mutex>
#include <type_traits>
#include <utility>

namespace brackwyn {

// Every AtomicValue operation holds the lock for its whole duration and is
// therefore fully ordered; callers still say which ordering they need.
enum class AtomicOrdering { relaxed, acquiring, releasing, acquiringAndReleasing, sequentiallyConsistent };

template <typename Value>
class Locked {
public:
    explicit Locked(Value initial = Value()) : value_(std::move(initial)) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    // Calls `body` with mutable access to the value while the lock is held.
    // An exception from the body releases the lock and reaches the caller.
    template <typename Body>
    decltype(auto) withLock(Body&& body)
    {
        std::lock_guard guard(mutex_);
        return std::forward<Body>(body)(value_);
    }

    template <typename Body>
    decltype(auto) withLock(Body&& body) const
    {
        std::lock_guard guard(mutex_);
        return std::forward<Body>(body)(std::as_const(value_));
    }

    // Calls `body` only when the lock is free at once; true when it ran.
    template <typename Body>
    bool tryWithLock(Body&& body)
    {
        std::unique_lock guard(mutex_, std::try_to_lock);
        if (!guard.owns_lock()) return false;
        std::forward<Body>(body)(value_);
        return true;
    }

private:
    mutable std::mutex mutex_;
    Value value_;
};

template <typename Value>
struct CompareExchangeResult {
    bool exchanged;
    Value original;
};

template <typename Value>
struct WrappingAddResult {
    Value oldValue;
    Value newValue;
};

template <typename Value>
class AtomicValue {
public:
    explicit AtomicValue(Value initial = Value()) : value_(std::move(initial)) {}
    AtomicValue(const AtomicValue&) = delete;
    AtomicValue& operator=(const AtomicValue&) = delete;

    Value load(AtomicOrdering = AtomicOrdering::sequentiallyConsistent) const
    {
        std::lock_guard guard(mutex_);
        return value_;
    }

    void store(Value desired, AtomicOrdering = AtomicOrdering::sequentiallyConsistent)
    {
        std::lock_guard guard(mutex_);
        value_ = std::move(desired);
    }

    Value exchange(Value desired, AtomicOrdering = AtomicOrdering::sequentiallyConsistent)
    {
        std::lock_guard guard(mutex_);
        return std::exchange(value_, std::move(desired));
    }

    CompareExchangeResult<Value> compareExchange(const Value& expected, Value desired,
                                                 AtomicOrdering = AtomicOrdering::sequentiallyConsistent)
    {
        std::lock_guard guard(mutex_);
        if (value_ == expected) {
            Value original = std::exchange(value_, std::move(desired));
            return {true, std::move(original)};
        }
        return {false, value_};
    }

    // Two's-complement addition with wrap-around, computed in unsigned
    // arithmetic so that overflow is defined.
    WrappingAddResult<Value> wrappingAdd(Value amount, AtomicOrdering = AtomicOrdering::sequentiallyConsistent)
        requires std::is_integral_v<Value>
    {
        using Unsigned = std::make_unsigned_t<Value>;
        std::lock_guard guard(mutex_);
        const Value old = value_;
        value_ = static_cast<Value>(static_cast<Unsigned>(old) + static_cast<Unsigned>(amount));
        return {old, value_};
    }

private:
    mutable std::mutex mutex_;
    Value value_;
};

}  // namespace brackwyn
