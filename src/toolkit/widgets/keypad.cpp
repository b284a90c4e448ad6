#include "toolkit/widgets/keypad.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "base/saturate.h"
#include "toolkit/app.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"

namespace tv::toolkit::widgets {

namespace {

// Typing stops at 12 bytes; the point and the sign are not limited.
constexpr std::size_t kMaxEntryBytes = 11;
constexpr Length kKeySize = 50 * kPixel;

constexpr std::uint32_t kKeyReturn = 40;
constexpr std::uint32_t kKeyEscape = 41;
constexpr std::uint32_t kKeyBackspace = 42;
constexpr std::uint32_t kKeyMinus = 45;
constexpr std::uint32_t kKeyComma = 54;
constexpr std::uint32_t kKeyPeriod = 55;
constexpr std::uint32_t kKeyDelete = 76;

std::optional<double> parse_float(std::string_view s) {
    float v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::int64_t> parse_wide_int(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

bool fits_int32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

std::optional<double> parse_int(std::string_view s) {
    const std::optional<std::int64_t> v = parse_wide_int(s);
    if (!v || !fits_int32(*v)) return std::nullopt;
    return static_cast<double>(*v);
}

// A whole value as the keypad shows it.
std::int32_t whole_value(double v) { return base::saturating_cast<std::int32_t>(std::trunc(v)); }

bool usable_factor(double f) { return std::isfinite(f) && f != 0.0; }

// Whole steps in a typed amount, truncated. The entry is parsed as a float
// and the step is rarely exact in binary, so a typed multiple of the step
// ("0.7" with step 0.1) lands a hair below its count; such a quotient is
// taken as the count the display showed, not one less.
double whole_steps(double quotient) {
    const double nearest = std::nearbyint(quotient);
    if (std::abs(quotient - nearest) <= 1e-6 * std::max(1.0, std::abs(nearest))) return nearest;
    return std::trunc(quotient);
}

void pop_last_char(std::string& s) {
    while (!s.empty()) {
        const auto c = static_cast<unsigned char>(s.back());
        s.pop_back();
        if ((c & 0xC0) != 0x80) break;
    }
}

void append_code_point(std::string& s, std::uint32_t c) {
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::optional<std::uint32_t> key_for(std::uint32_t code) {
    if (code >= 30 && code <= 38) return digit_key(static_cast<char>('1' + (code - 30)));
    switch (code) {
        case 39: return digit_key('0');
        case kKeyBackspace: return static_cast<std::uint32_t>(KeypadKey::Backspace);
        case kKeyMinus: return static_cast<std::uint32_t>(KeypadKey::Negate);
        case kKeyComma:
        case kKeyPeriod: return static_cast<std::uint32_t>(KeypadKey::DecimalPoint);
        case kKeyDelete: return static_cast<std::uint32_t>(KeypadKey::Clear);
        default: return std::nullopt;
    }
}

}  // namespace

NumericKeypad::NumericKeypad(ValueSettings settings, KeypadMode mode, double factor)
    : settings_(std::move(settings)), mode_(mode), factor_(factor) {}

std::string NumericKeypad::shown_value() const {
    const double v = settings_.record.value;
    switch (mode_) {
        case KeypadMode::Decimal: return fmt::format("{:.2f}", static_cast<float>(v) * static_cast<float>(factor_));
        case KeypadMode::Integer: return fmt::format("{}", whole_value(v));
        case KeypadMode::Steps: return fmt::format("{}", static_cast<float>(v) * static_cast<float>(factor_));
    }
    return {};
}

std::string NumericKeypad::display_text() const { return entry_.empty() ? shown_value() : entry_; }

std::optional<double> NumericKeypad::parse_entry() const {
    if (entry_.empty()) return std::nullopt;
    if (mode_ == KeypadMode::Integer) return parse_int(entry_);
    const std::optional<double> typed = parse_float(entry_);
    // A step or multiplier of 0 (or not finite) cannot turn a typed number
    // into a value: the current value stays.
    if (!typed || !usable_factor(factor_)) return std::nullopt;
    if (mode_ == KeypadMode::Decimal) return static_cast<float>(*typed) / static_cast<float>(factor_);
    const double steps = whole_steps(*typed / factor_);
    return base::saturating_cast<std::uint32_t>(steps < 0 ? 0.0 : steps);
}

double NumericKeypad::confirmed_value() const {
    // A whole number is confirmed as the display shows it, truncated and
    // within the 32-bit range.
    const double current = mode_ == KeypadMode::Integer ? whole_value(settings_.record.value) : settings_.record.value;
    const double v = parse_entry().value_or(current);
    const double clamped = clamp_to_bounds(v, settings_.record.minimum, settings_.record.maximum, 0);
    return mode_ == KeypadMode::Decimal ? static_cast<float>(clamped) : clamped;
}

Effects NumericKeypad::confirm_effects() const {
    if (!settings_.callbacks[2] || !*settings_.callbacks[2]) return {};
    ValueRecord record = settings_.record;
    record.value = confirmed_value();
    // A property edited through begin, change and end callbacks gets the
    // whole sequence: an end alone would commit the value it last saw, and
    // the typed one would be lost.
    Effects out;
    for (const ValueCallback& callback : settings_.callbacks) append(out, emit(settings_.target, callback, record));
    out.follow_ups.push_back({.kind = FollowUp::Kind::CloseOwnLayer});
    return out;
}

void NumericKeypad::apply(const Message& m) {
    const bool integral = mode_ != KeypadMode::Decimal;
    if (const auto* u = dynamic_cast<const ValueUpdate<float>*>(&m); u && !integral) {
        if (u->id == settings_.record.id) settings_.record.value = u->value;
        return;
    }
    if (const auto* u = dynamic_cast<const ValueUpdate<std::int32_t>*>(&m); u && integral) {
        if (u->id == settings_.record.id) settings_.record.value = u->value;
        return;
    }
    const auto* k = dynamic_cast<const KeypadKeyMessage*>(&m);
    if (!k) return;
    switch (static_cast<KeypadKey>(k->key)) {
        case KeypadKey::DecimalPoint:
            if (mode_ == KeypadMode::Integer || entry_.find('.') != std::string::npos) return;
            if (entry_.empty()) entry_ = "0";
            entry_ += '.';
            return;
        case KeypadKey::Clear: entry_.clear(); return;
        case KeypadKey::Backspace: pop_last_char(entry_); return;
        case KeypadKey::Negate:
            if (entry_.empty()) {
                const double v = settings_.record.value;
                entry_ = mode_ == KeypadMode::Integer
                             ? fmt::format("{}", std::min<std::int64_t>(-std::int64_t{whole_value(v)},
                                                                        std::numeric_limits<std::int32_t>::max()))
                             : fmt::format("{}", -(static_cast<float>(v) * static_cast<float>(factor_)));
            } else if (entry_.front() == '-') {
                entry_.erase(0, 1);
            } else {
                entry_.insert(0, "-");
            }
            return;
    }
    if (k->key > 0x10FFFF || entry_.size() > kMaxEntryBytes) return;
    std::string typed = entry_;
    append_code_point(typed, k->key);
    // A whole number past the 32-bit range could not be confirmed as shown.
    if (mode_ == KeypadMode::Integer) {
        if (const std::optional<std::int64_t> v = parse_wide_int(typed); v && !fits_int32(*v)) return;
    }
    entry_ = std::move(typed);
}

Effects NumericKeypad::handle_message(Message& m) {
    if (dynamic_cast<const KeypadConfirmMessage*>(&m)) return confirm_effects();
    apply(m);
    return {};
}

Effects NumericKeypad::key_effects(std::uint32_t key, const ElementAddress& self) const {
    Effects e;
    e.element_messages.emplace_back(std::make_unique<KeypadKeyMessage>(key), self);
    return e;
}

std::optional<std::vector<Element>> NumericKeypad::view(const UpdateContext&) {
    const ElementAddress self = self_.value_or(ElementAddress{});

    Element display = frame({3, 0, {}}, {0, 256}, {});
    display.children.push_back(label(display_text()));
    display.children.back().align[0] = 2;
    display.children.back().align[1] = 1;
    display.min_size = Size{0, kKeySize};
    display.expand[0] = true;
    display.with_id("numeric_keypad_display");

    static constexpr const char* kLabels[16] = {"7", "8", "9", "C",   "4", "5", "6", "\u2190",
                                                "1", "2", "3", "+/-", "0", ".", "",  ""};
    static constexpr std::uint32_t kKeys[16] = {'7', '8',
                                                '9', static_cast<std::uint32_t>(KeypadKey::Clear),
                                                '4', '5',
                                                '6', static_cast<std::uint32_t>(KeypadKey::Backspace),
                                                '1', '2',
                                                '3', static_cast<std::uint32_t>(KeypadKey::Negate),
                                                '0', static_cast<std::uint32_t>(KeypadKey::DecimalPoint),
                                                0,   0};
    Element grid = Element::container(ContainerKind::GridColumns, 4).with_id("numeric_keypad_grid");
    for (int i = 0; i < 16; ++i) {
        const bool empty = kKeys[i] == 0 || (i == 13 && mode_ == KeypadMode::Integer);
        Element cell =
            empty ? Element(std::make_unique<EmptyWidget>()) : text_button(kLabels[i], key_effects(kKeys[i], self));
        cell.min_size = Size{kKeySize, kKeySize};
        grid.children.push_back(std::move(cell));
    }

    const bool has_confirm = settings_.callbacks[2] && *settings_.callbacks[2];
    Effects confirm;
    confirm.element_messages.emplace_back(std::make_unique<KeypadConfirmMessage>(), self);
    Element confirm_button = text_button("Confirm", std::move(confirm));
    auto& behavior = static_cast<ButtonBehavior&>(*confirm_button.widget);
    if (!has_confirm) behavior.on_click.reset();
    if (has_confirm) behavior.shortcut = Shortcut{kKeyReturn};
    confirm_button.expand[0] = true;

    Element column = Element::container(ContainerKind::Column);
    column.children.push_back(std::move(display));
    column.children.push_back(std::move(grid));
    column.children.push_back(std::move(confirm_button));
    std::vector<Element> out;
    out.push_back(frame({2, 0, {}}, {0, 256}, {}));
    out.back().children.push_back(std::move(column));
    return out;
}

bool NumericKeypad::key(EventContext& ctx, const KeyEvent& k) {
    if (k.released) return false;
    // Only the walk over every element: the focused element's copy of the
    // same press must not type twice.
    if (k.delivery != KeyEvent::Delivery::Walk) return false;
    if (k.code == kKeyReturn && !k.shift && !k.command && !k.alt) {
        Effects confirm;
        confirm.element_messages.emplace_back(std::make_unique<KeypadConfirmMessage>(), ctx.address());
        ctx.apply_effects(std::move(confirm));
        return true;
    }
    // Escape leaves without handing out a value.
    if (k.code == kKeyEscape && !k.shift && !k.command && !k.alt) {
        Effects cancel;
        cancel.follow_ups.push_back({.kind = FollowUp::Kind::CloseOwnLayer});
        ctx.apply_effects(std::move(cancel));
        return true;
    }
    // Modifiers are not looked at: Command with a digit still types it.
    if (auto key = key_for(k.code)) ctx.apply_effects(key_effects(*key, ctx.address()));
    return true;
}

LayerDesc keypad_layer(const NumericKeypad& keypad) {
    LayerDesc desc;
    desc.name = "keypad";
    desc.root = keypad.clone_box();
    desc.placement = Placement::Centred;
    desc.backdrop = true;
    desc.backdrop_color = 0x66000000u;
    desc.blocking = PointerBlocking::CloseOnOutsidePress;
    return desc;
}

}  // namespace tv::toolkit::widgets
