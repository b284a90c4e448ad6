#pragma once

// Editable values with an identity. The widgets that edit a value name it by
// its identity in the change message they post, so identities must be unique
// for the whole run; they are never stored in a file.

#include <cstdint>
#include <utility>

namespace tv::base {

// The next value of a process-wide counter, starting at 1. Every value is
// handed out once per run. Thread-safe (an atomic increment).
std::uint64_t next_unique_id();

// One editable value and its run-unique identity.
template <class T>
struct PropertyCell {
    std::uint64_t id = 0;  // from next_unique_id; 0 only in a default-constructed cell
    T value{};

    // A cell with a fresh identity.
    static PropertyCell fresh(T value) { return PropertyCell{next_unique_id(), std::move(value)}; }
};

}  // namespace tv::base
