#pragma once

// The first half of every observable setter: a model notifies its views
// only when a value really changes, so storing and comparing go together.

#include <utility>

namespace brackwyn::platform {

// Stores `value` in `field` unless they are equal; true when it stored.
template <typename T, typename U>
bool assignIfChanged(T& field, U&& value)
{
    if (field == value) return false;
    field = std::forward<U>(value);
    return true;
}

}  // namespace brackwyn::platform
