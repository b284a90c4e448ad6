#pragma once

// Property ids: the run-time identity of each user-editable setting.
//
// Every field of the settings records (SnapSettings, EditmeshSettings,
// BakeSettings, ViewportSettings, ExportConfiguration) and every texture set
// carries a 64-bit id drawn from one process-wide counter. Property widgets
// address a setting by its id; the message handler stores a new value into
// the setting whose id matches. Ids are never written to files, so equality
// of records ignores them.
//
// A Property draws its id when it is made and again when it is copied (a
// copied record is a new record the UI must not confuse with the original);
// a move keeps the id. Records made by default draw their ids in field
// order, because members are initialised in declaration order; decoders
// rely on that to draw ids at the moment they start a record.

#include <cstdint>
#include <utility>

namespace tv::document {

// The next id from the process-wide counter that settings cells share
// (base::next_unique_id); safe from any thread.
std::uint64_t next_property_id();

template <class T>
class Property {
public:
    Property() : id_(next_property_id()) {}
    Property(T value) : value(std::move(value)), id_(next_property_id()) {}  // NOLINT: implicit on purpose
    Property(const Property& other) : value(other.value), id_(next_property_id()) {}
    Property(Property&& other) noexcept : value(std::move(other.value)), id_(other.id_) {}
    // Assigning from another property replaces the value and draws a new id,
    // as a fresh copy would.
    Property& operator=(const Property& other) {
        value = other.value;
        id_ = next_property_id();
        return *this;
    }
    Property& operator=(Property&& other) noexcept {
        value = std::move(other.value);
        id_ = other.id_;
        return *this;
    }
    // Setting a value keeps the id (a widget edit).
    Property& operator=(const T& new_value) {
        value = new_value;
        return *this;
    }
    ~Property() = default;

    std::uint64_t id() const { return id_; }

    // Stores `new_value` when the id matches. Returns whether the value
    // changed (false also for another id).
    bool set_if_id(std::uint64_t id, const T& new_value) {
        if (id != id_ || value == new_value) return false;
        value = new_value;
        return true;
    }

    friend bool operator==(const Property& a, const Property& b) { return a.value == b.value; }

    T value{};

private:
    std::uint64_t id_;
};

// The id of a record as a whole (a texture set), with the same life as a
// Property's id: drawn when made and when copied, kept by a move, ignored by
// equality.
class Identity {
public:
    Identity() : id_(next_property_id()) {}
    Identity(const Identity&) : id_(next_property_id()) {}
    Identity(Identity&& other) noexcept : id_(other.id_) {}
    Identity& operator=(const Identity&) {
        id_ = next_property_id();
        return *this;
    }
    Identity& operator=(Identity&& other) noexcept {
        id_ = other.id_;
        return *this;
    }
    ~Identity() = default;

    std::uint64_t value() const { return id_; }

    friend bool operator==(const Identity&, const Identity&) { return true; }

private:
    std::uint64_t id_;
};

}  // namespace tv::document
