/*
 * Checks a numeric keypad at two levels. The first tests build a bare NumericKeypad, feed it key
 * messages or value updates, and read back what it displays and what it would confirm. The later
 * ones put the keypad in a layer of its own over an empty base layer and drive it with clicks and
 * hardware keys, then read the reported callback messages and the number of open layers. Their
 * fixture builds the keypad in start(), so callbacks have to be set before that call, and input
 * needs frames to run before its effects are read.
 */
#include "toolkit/widgets/keypad.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"

namespace tv::toolkit::widgets {
namespace {

using namespace testing;

// Keys as text: digits, '.', 'C' clear, '<' backspace, '-' negate.
void type(NumericKeypad& k, std::string_view keys) {
    // digit_key() runs on each character first, and its result is then replaced for the four
    // symbols, so the order of these lines matters.
    for (char c : keys) {
        std::uint32_t key = digit_key(c);
        if (c == '.') key = static_cast<std::uint32_t>(KeypadKey::DecimalPoint);
        if (c == 'C') key = static_cast<std::uint32_t>(KeypadKey::Clear);
        if (c == '<') key = static_cast<std::uint32_t>(KeypadKey::Backspace);
        if (c == '-') key = static_cast<std::uint32_t>(KeypadKey::Negate);
        k.apply(KeypadKeyMessage(key));
    }
}

// The id 7 is the one that value updates have to carry to reach the keypad. A bound left out stays
// nullopt, so the value has no fixed limit on that side.
ValueSettings value_of(double v, std::optional<double> lo = std::nullopt, std::optional<double> hi = std::nullopt) {
    ValueSettings s;
    s.record.value = v;
    s.record.id = 7;
    s.record.minimum.fixed = lo;
    s.record.maximum.fixed = hi;
    return s;
}

// Typing and confirming are checked apart because the bounds act only on the confirmed value:
// typing 42 against a maximum of 10 still displays "42" but confirms 10.
TEST(Keypad, TypingShowsTheEntryAndConfirmParsesAndClampsIt) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        KeypadMode mode;
        // In Decimal the value is shown multiplied by this and the entry is divided by it: 50
        // typed at 100 confirms 0.5. In Steps it is the size of one step: 2.75 typed at 0.5 is 5.5
        // steps, which truncates to 5.
        double factor;
        // The starting value is what the display shows while nothing has been typed, and what
        // confirming falls back to when the entry cannot be parsed or converted.
        ValueSettings settings;
        // A refused key leaves the entry as it was: the final 8 of 2147483648 would pass the
        // 32-bit maximum, so 214748364 remains.
        std::string keys;
        std::string display;
        // A typed decimal comes back in float precision, hence expectations such as 1.52f. The
        // plain double 1.52 would not match.
        double confirmed;
    } cases[] = {
        {"decimal shows value times multiplier", KeypadMode::Decimal, 100, value_of(0.125), "", "12.50", 0.125},
        {"whole numbers truncate", KeypadMode::Integer, 1, value_of(-3.7), "", "-3", -3},
        {"digits past the whole-number range are refused", KeypadMode::Integer, 1, value_of(0), "111111111111",
         "1111111111", 1111111111},
        {"the largest whole number is taken", KeypadMode::Integer, 1, value_of(0), "2147483647", "2147483647",
         2147483647},
        {"one past the largest is refused", KeypadMode::Integer, 1, value_of(0), "2147483648", "214748364", 214748364},
        {"a value past the range shows and confirms its end", KeypadMode::Integer, 1, value_of(1e12), "", "2147483647",
         2147483647},
        {"negating the smallest gives the largest", KeypadMode::Integer, 1, value_of(-2147483648.0), "-", "2147483647",
         2147483647},
        {"a NaN whole value", KeypadMode::Integer, 1, value_of(std::nan("")), "", "0", 0},
        {"a thirteenth is not", KeypadMode::Decimal, 1, value_of(0), "1111111111111.", "111111111111.",
         111111111111.0f},
        {"point on empty", KeypadMode::Decimal, 1, value_of(0), ".", "0.", 0},
        {"second point ignored", KeypadMode::Decimal, 1, value_of(0), "1.5.2", "1.52", 1.52f},
        {"no point in whole numbers", KeypadMode::Integer, 1, value_of(4), ".", "4", 4},
        {"negate empty decimal", KeypadMode::Decimal, 1, value_of(2), "-", "-2", -2},
        {"negate a negative", KeypadMode::Decimal, 1, value_of(0), "5--", "5", 5},
        {"negate typed", KeypadMode::Integer, 1, value_of(0), "5-", "-5", -5},
        {"negate empty integer twice", KeypadMode::Integer, 1, value_of(5), "--", "5", 5},
        {"minus alone keeps the value", KeypadMode::Integer, 1, value_of(9), "1-<", "-", 9},
        {"backspace and clear", KeypadMode::Integer, 1, value_of(1), "123<<4", "14", 14},
        {"multiplier divides", KeypadMode::Decimal, 100, value_of(0), "50", "50", 0.5},
        {"steps truncate", KeypadMode::Steps, 0.5, value_of(1), "2.75", "2.75", 5},
        // Neither 0.7 nor 0.1 is exact in binary: the shown amount must
        // still be the confirmed count of steps.
        {"a typed multiple of an inexact step", KeypadMode::Steps, 0.1, value_of(0), "0.7", "0.7", 7},
        {"a typed multiple of a large count", KeypadMode::Steps, 0.01, value_of(0), "12345.67", "12345.67", 1234567},
        {"negative steps are 0", KeypadMode::Steps, 0.5, value_of(3), "1-", "-1", 0},
        {"steps shown times step", KeypadMode::Steps, 0.25, value_of(3), "", "0.75", 3},
        {"maximum", KeypadMode::Integer, 1, value_of(0, 0, 10), "42", "42", 10},
        {"minimum", KeypadMode::Decimal, 1, value_of(0, 0, 100), "5-", "-5", 0},
        {"crossed bounds: maximum wins", KeypadMode::Integer, 1, value_of(0, 20, 10), "15", "15", 10},
        {"unparsable confirms the value clamped", KeypadMode::Integer, 1, value_of(150, 0, 100), "1-<", "-", 100},
        // A step or multiplier of 0 cannot turn the entry into a value.
        {"step 0", KeypadMode::Steps, 0, value_of(3), "8", "8", 3},
        {"step NaN", KeypadMode::Steps, nan, value_of(3), "8", "8", 3},
        {"multiplier 0", KeypadMode::Decimal, 0, value_of(1.5), "8", "8", 1.5},
        {"NaN value with a minimum", KeypadMode::Decimal, 1, value_of(nan, 2, 9), "", "nan", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new keypad for each case, so no entry carries over from the case before.
        NumericKeypad k(c.settings, c.mode, c.factor);
        type(k, c.keys);
        EXPECT_EQ(k.display_text(), c.display);
        // A NaN compares unequal to everything here, so the NaN rows also prove that confirming
        // yields a real number.
        EXPECT_DOUBLE_EQ(k.confirmed_value(), c.confirmed);
    }
}

// Typing what the display shows and confirming gives back the value shown,
// for every count of a few steps that are not exact in binary.
TEST(Keypad, ConfirmingTheShownStepsGivesTheSameCount) {
    // With a step of 0.1, a count of 7 shows "0.7", but 0.7 / 0.1 in doubles is just under 7.
    // Plain truncation would confirm 6, which is the error this loop looks for.
    for (double step : {0.1, 0.01, 0.3, 0.25, 1.1}) {
        for (int count = 0; count <= 2000; ++count) {
            NumericKeypad shown(value_of(count), KeypadMode::Steps, step);
            // Starts from 0, so falling back to the starting value could pass for a count of 0
            // only.
            NumericKeypad typed(value_of(0), KeypadMode::Steps, step);
            type(typed, shown.display_text());
            // ASSERT ends the test at the first mismatch instead of reporting up to 10005 of them.
            ASSERT_EQ(typed.confirmed_value(), count) << "step " << step << " shown as " << shown.display_text();
        }
    }
}

// An update is taken only if both its id and its type fit: float for Decimal, int32 for Integer.
// The first two updates each get one of the two wrong, and the value stays at 1.
TEST(Keypad, ValueUpdatesNeedTheKeypadsIdAndItsValueType) {
    NumericKeypad decimal(value_of(1), KeypadMode::Decimal);
    decimal.apply(ValueUpdate<float>(8, 5.0f));
    decimal.apply(ValueUpdate<std::int32_t>(7, 5));
    EXPECT_EQ(decimal.value(), 1.0);
    decimal.apply(ValueUpdate<float>(7, 2.5f));
    EXPECT_EQ(decimal.value(), 2.5);

    NumericKeypad whole(value_of(1), KeypadMode::Integer);
    whole.apply(ValueUpdate<float>(7, 5.0f));
    EXPECT_EQ(whole.value(), 1.0);
    whole.apply(ValueUpdate<std::int32_t>(7, -4));
    // Nothing has been typed, so the display follows the updated value.
    EXPECT_EQ(whole.display_text(), "-4");
}

// The keypad in its own layer, above nothing else.
struct KeypadLayer : ::testing::Test {
    // The range 0 to 1000 is wide enough that the numbers typed below are confirmed unclamped.
    ValueSettings settings = value_of(3, 0, 1000);
    std::unique_ptr<Harness> h;

    // The base layer has no elements, so the keypad's layer is index 1. Two open layers mean that
    // the keypad is showing, one that it has closed.
    void start(KeypadMode mode = KeypadMode::Integer) {
        h = std::make_unique<Harness>([] { return std::vector<Element>{}; });
        h->app.open_layer(keypad_layer(NumericKeypad(settings, mode)));
        h->frame();
    }
    // The cast to a reference throws std::bad_cast if the layer's root is some other widget, so a
    // wrong layout fails at once.
    NumericKeypad& keypad() { return dynamic_cast<NumericKeypad&>(*h->layer(1).root->widget); }
    Element& confirm_button() { return h->element({0, 0, 2}, 1); }
    // Positions are in Length units and the harness takes pixels, hence the division by kPixel.
    // The clock moves on a second before each click, and a frame runs after it.
    void click_centre(const Element& e) {
        h->now += 1.0;
        h->click(static_cast<float>(e.position.x + e.size.w / 2) / kPixel,
                 static_cast<float>(e.position.y + e.size.h / 2) / kPixel);
        h->frame();
    }
};

TEST_F(KeypadLayer, KeyButtonsTypeAndConfirmSendsTheValueAndCloses) {
    settings.callbacks[2] = reporting("set");
    start();
    EXPECT_EQ(h->element({0, 0, 1}, 1).children.size(), 16u);
    click_centre(h->element({0, 0, 1, 0}, 1));  // "7"
    click_centre(h->element({0, 0, 1, 8}, 1));  // "1"
    // The first key replaces the starting value 3 instead of extending it, so the entry is "71"
    // and not "371".
    EXPECT_EQ(keypad().entry(), "71");
    // A key clicked in the same frame as Confirm still counts.
    h->now += 1.0;
    // No frame runs after this click, so the key's effect is still pending when Confirm is
    // clicked. Getting 718 instead of 71 shows that the two are handled in order.
    h->click(static_cast<float>(h->element({0, 0, 1, 1}, 1).position.x) / kPixel + 5,
             static_cast<float>(h->element({0, 0, 1, 1}, 1).position.y) / kPixel + 5);  // "8"
    click_centre(confirm_button());
    h->frame();
    EXPECT_EQ(h->messages(), (std::vector<std::string>{"set:718"}));
    EXPECT_EQ(h->app.layers().size(), 1u) << "the keypad's layer closed";
}

TEST_F(KeypadLayer, HardwareKeysTypeAndReturnConfirms) {
    settings.callbacks[2] = reporting("set");
    start();
    h->key(31);                      // 2
    h->key(32, false, true);         // Command+3 still types 3
    h->key(79);                      // an arrow: taken, does nothing
    h->key(33, false, false, true);  // a release: not taken
    h->frame();
    EXPECT_EQ(keypad().entry(), "23");
    // The arrow key counts as taken even though it types nothing. Otherwise there would be two
    // entries here.
    EXPECT_EQ(h->host.bindings.size(), 1u) << "only the release reached the key bindings";
    h->key(40);
    h->frame();
    h->frame();
    EXPECT_EQ(h->messages(), (std::vector<std::string>{"set:23"}));
    EXPECT_EQ(h->app.layers().size(), 1u);
}

// The key and Return arrive in the same frame: Confirm must see the key.
TEST_F(KeypadLayer, AFieldDrivenByBeginChangeAndEndGetsTheTypedValueThroughAllThree) {
    // With all three callbacks set, one confirm sends the final value through each of them, in the
    // order begin, change, end.
    settings.callbacks[0] = reporting("begin");
    settings.callbacks[1] = reporting("change");
    settings.callbacks[2] = reporting("end");
    start();
    h->key(37);  // 8
    h->key(40);
    h->frame();
    h->frame();
    EXPECT_EQ(h->messages(), (std::vector<std::string>{"begin:8", "change:8", "end:8"}));
}

TEST_F(KeypadLayer, EscapeClosesWithoutSendingAValue) {
    // All three callbacks are set so that an empty message list proves Escape sends nothing, not
    // merely that nobody was listening.
    settings.callbacks[0] = reporting("begin");
    settings.callbacks[1] = reporting("change");
    settings.callbacks[2] = reporting("end");
    start();
    h->key(37);  // 8
    h->key(41);
    h->frame();
    h->frame();
    EXPECT_TRUE(h->messages().empty());
    EXPECT_EQ(h->app.layers().size(), 1u) << "the keypad's layer closed";
}

TEST_F(KeypadLayer, WithoutAConfirmCallbackConfirmDoesNothing) {
    // No callback is set here, and both Return and the button are tried. The keypad stays open, so
    // the layer count remains 2.
    start();
    h->key(37);
    h->key(40);
    click_centre(confirm_button());
    h->frame();
    EXPECT_TRUE(h->messages().empty());
    EXPECT_EQ(h->app.layers().size(), 2u);
}

}  // namespace
}  // namespace tv::toolkit::widgets
