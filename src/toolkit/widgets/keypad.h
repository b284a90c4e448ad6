#pragma once

// The on-screen number entry that numeric properties open in a layer named
// "keypad": a display of the number being typed, a 4 x 4 grid of keys and a
// Confirm button. Key buttons and hardware keys both become KeypadKey
// messages to the keypad's own element. Confirm parses the entry, clamps it
// to the bounds and hands it to the property's callbacks.
//
// One keypad serves three kinds of value: decimal numbers shown times a
// display multiplier, whole numbers, and a non-negative count of steps shown
// as count x step.

#include <cstdint>
#include <string>

#include "toolkit/layer.h"
#include "toolkit/widgets/value.h"

namespace tv::toolkit::widgets {

// A character key carries its code point; the others lie just above the
// Unicode range.
enum class KeypadKey : std::uint32_t {
    DecimalPoint = 0x110000,
    Clear = 0x110001,
    Backspace = 0x110002,
    Negate = 0x110003,
};
inline constexpr std::uint32_t digit_key(char c) { return static_cast<std::uint32_t>(c); }

struct KeypadKeyMessage final : Message {
    explicit KeypadKeyMessage(std::uint32_t key) : key(key) {}
    std::uint32_t key;
    std::unique_ptr<Message> clone() const override { return std::make_unique<KeypadKeyMessage>(key); }
};

// Asks the keypad to confirm. Confirm travels as a message to the keypad,
// behind the keys typed before it, so a key typed in the same frame as
// Confirm is part of the confirmed value.
struct KeypadConfirmMessage final : Message {
    std::unique_ptr<Message> clone() const override { return std::make_unique<KeypadConfirmMessage>(); }
};

enum class KeypadMode : std::uint8_t { Decimal, Integer, Steps };

class NumericKeypad final : public Widget {
public:
    // Decimal: `factor` is the display multiplier; Steps: the step; Integer:
    // unused. The value is settings.record.value.
    NumericKeypad(ValueSettings settings, KeypadMode mode, double factor = 1.0);

    const std::string& entry() const { return entry_; }
    double value() const { return settings_.record.value; }
    // What the display shows.
    std::string display_text() const;
    // The value Confirm would hand out now.
    double confirmed_value() const;
    // The Effects of Confirm: the typed value through each callback, and the
    // close of the keypad's layer. Empty without an end callback.
    Effects confirm_effects() const;
    void apply(const Message& m);

    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<NumericKeypad>(*this); }
    std::optional<ElementSettings> element_settings(const UpdateContext&) const override { return modal_settings(); }
    void take_value(const Message& m) override { apply(m); }
    Effects handle_message(Message& m) override;
    std::optional<std::vector<Element>> view(const UpdateContext&) override;
    bool key(EventContext& ctx, const KeyEvent& k) override;

private:
    std::string shown_value() const;
    std::optional<double> parse_entry() const;
    Effects key_effects(std::uint32_t key, const ElementAddress& self) const;

    ValueSettings settings_;
    KeypadMode mode_;
    double factor_;
    std::string entry_;
    // Set from the layer the keypad lives in, so its buttons can address it.
    std::optional<ElementAddress> self_;

public:
    // The keypad's own element (the root of its layer, by default).
    void set_address(ElementAddress address) { self_ = address; }
};

// A layer named "keypad" holding `keypad`, centred with a backdrop.
LayerDesc keypad_layer(const NumericKeypad& keypad);

}  // namespace tv::toolkit::widgets
