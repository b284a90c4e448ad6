#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "actions/document_message.h"
#include "panels/editors/internal/keypad_editors.h"
#include "panels/editors/text_input_modal.h"
#include "panels/support/panel_device.h"
#include "toolkit/input.h"
#include "toolkit/widgets/keypad.h"

namespace tv::panels {
namespace keypadtext_test {

namespace w = toolkit::widgets;
using testing::PanelDevice;

// Key codes of the main keyboard.
constexpr std::uint32_t kDigit1 = 30;
constexpr std::uint32_t kDigit0 = 39;
constexpr std::uint32_t kReturn = 40;
constexpr std::uint32_t kEscape = 41;
constexpr std::uint32_t kBackspace = 42;
constexpr std::uint32_t kMinus = 45;
constexpr std::uint32_t kPeriod = 55;

std::uint32_t code_of(char c) {
    if (c == '0') return kDigit0;
    if (c == '-') return kMinus;
    if (c == '.') return kPeriod;
    if (c == '<') return kBackspace;
    return kDigit1 + static_cast<std::uint32_t>(c - '1');
}

// Digits, '.', '-' (sign) and '<' (backspace) as keyboard presses.
void type_keys(PanelDevice& device, std::string_view keys) {
    for (char c : keys) device.key(code_of(c));
}

std::vector<const actions::DocumentMessage*> document_messages(const PanelDevice& device) {
    return device.posted_of<actions::DocumentMessage>();
}

template <class T>
const T* payload_of(const actions::DocumentMessage* m) {
    return std::get_if<T>(&m->payload);
}

std::size_t open_layers(PanelDevice& device) { return device.app().layers().size(); }

// ---- keypad of a tweaked value ---------------------------------------------

struct TweakCase {
    const char* name;
    w::ValueSettings settings;
};

// The typed value must reach the document: the tweak is begun, given the
// value and ended, in that order.
template <class Begin, class Update, class End>
void expect_typed_tweak(const TweakCase& c) {
    SCOPED_TRACE(c.name);
    PanelDevice device;
    device.open_layer(w::keypad_layer(w::NumericKeypad(c.settings, w::KeypadMode::Decimal)));
    EXPECT_EQ(device.texts("numeric_keypad_display"), "0.50");
    type_keys(device, "123");
    EXPECT_EQ(device.texts("numeric_keypad_display"), "123");
    const std::size_t before = open_layers(device);
    device.key(kReturn);
    device.frame();
    const auto sent = document_messages(device);
    ASSERT_EQ(sent.size(), 3u);
    ASSERT_NE(payload_of<Begin>(sent[0]), nullptr);
    ASSERT_NE(payload_of<Update>(sent[1]), nullptr);
    ASSERT_NE(payload_of<End>(sent[2]), nullptr);
    EXPECT_EQ(payload_of<Begin>(sent[0])->object, 4u);
    EXPECT_EQ(payload_of<Update>(sent[1])->object, 4u);
    EXPECT_EQ(payload_of<Update>(sent[1])->value, 123.0f);
    EXPECT_EQ(payload_of<End>(sent[2])->object, 4u);
    EXPECT_EQ(open_layers(device), before - 1) << "the keypad closed";
}

TEST(KeypadEditors, ConfirmOnATweakedValueBeginsSetsAndEndsTheTweak) {
    expect_typed_tweak<actions::BeginCageOffsetDrag, actions::UpdateCageOffsetDrag, actions::SetCageOffset>(
        {"cage offset", cage_offset_settings(4, 0.5f)});
    expect_typed_tweak<actions::BeginOcclusionTweak, actions::SetDepthThreshold, actions::EndOcclusionTweak>(
        {"occlusion distance", occlusion_distance_settings(4, 0.5f)});
}

TEST(KeypadEditors, ANonFiniteValueNeverReachesTheDocument) {
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        PanelDevice device;
        device.open_layer(w::keypad_layer(w::NumericKeypad(cage_offset_settings(1, bad), w::KeypadMode::Decimal)));
        device.key(kReturn);
        device.frame();
        for (const auto* m : document_messages(device)) {
            EXPECT_EQ(payload_of<actions::UpdateCageOffsetDrag>(m), nullptr) << bad;
        }
    }
}

TEST(KeypadEditors, EscapeClosesTheKeypadAndSendsNothing) {
    PanelDevice device;
    const std::size_t base = open_layers(device);
    device.open_layer(w::keypad_layer(w::NumericKeypad(cage_offset_settings(1, 2.0f), w::KeypadMode::Decimal)));
    type_keys(device, "7");
    device.key(kEscape);
    device.frame();
    EXPECT_TRUE(document_messages(device).empty());
    EXPECT_EQ(open_layers(device), base);
}

// The padding keypad: whole numbers from 0 to the texture set's limit.
TEST(KeypadEditors, PaddingDigitsSignLimitClampingAndOverflow) {
    struct Case {
        const char* name;
        std::uint32_t padding;
        const char* keys;
        const char* display;
        std::int32_t confirmed;
    } cases[] = {
        {"untouched shows the value", 5, "", "5", 5},
        {"digits", 5, "12", "12", 12},
        {"above the limit confirms the limit", 5, "40", "40", 32},
        {"negative confirms 0", 5, "5-", "-5", 0},
        {"sign twice is positive", 5, "7--", "7", 7},
        {"sign on the untouched value", 9, "-", "-9", 0},
        {"no decimal point in whole numbers", 5, "3.", "3", 3},
        {"a lone sign keeps the value", 9, "1-<", "-", 9},
        {"digits past the 32-bit range are refused", 5, "99999999999", "999999999", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelDevice device;
        device.open_layer(w::keypad_layer(w::NumericKeypad(texture_padding_settings(3, c.padding), w::KeypadMode::Integer)));
        type_keys(device, c.keys);
        EXPECT_EQ(device.texts("numeric_keypad_display"), c.display);
        device.key(kReturn);
        device.frame();
        const auto sent = document_messages(device);
        ASSERT_EQ(sent.size(), 1u);
        const auto* padding = payload_of<actions::ChangeTexturePadding>(sent[0]);
        ASSERT_NE(padding, nullptr);
        EXPECT_EQ(padding->texture_set, 3u);
        EXPECT_EQ(padding->padding, c.confirmed);
    }
}

TEST(KeypadEditors, TypingStopsAtTwelveCharactersButThePointAndSignStillGo) {
    PanelDevice device;
    device.open_layer(w::keypad_layer(w::NumericKeypad(cage_offset_settings(1, 0.0f), w::KeypadMode::Decimal)));
    type_keys(device, "1234567890123");
    EXPECT_EQ(device.texts("numeric_keypad_display"), "123456789012");
    type_keys(device, ".-");
    EXPECT_EQ(device.texts("numeric_keypad_display"), "-123456789012.");
}

// ---- text input modal -------------------------------------------------------

NameCallback rename_texture_set(std::uint64_t index) {
    return std::make_shared<const std::function<toolkit::MessagePtr(const std::string&)>>(
        [index](const std::string& name) -> toolkit::MessagePtr {
            return std::make_unique<actions::DocumentMessage>(actions::RenameTextureSet{name, index});
        });
}

struct NameModal {
    PanelDevice device;
    std::size_t base = 0;

    explicit NameModal(std::string initial) {
        base = open_layers(device);
        device.open_layer(text_input_modal_layer("Texture Set Name", std::move(initial), rename_texture_set(2)));
    }
    void type(std::string text) {
        device.tap("textfield");
        device.app().handle_input(toolkit::TextInput{std::move(text), false}, device.now());
        device.frame();
    }
    std::vector<std::string> renames() const {
        std::vector<std::string> out;
        for (const auto* m : document_messages(device)) {
            if (const auto* r = payload_of<actions::RenameTextureSet>(m)) out.push_back(r->name);
        }
        return out;
    }
    bool open() { return open_layers(device) > base; }
};

TEST(TextInputModal, ConfirmHandsOverTheTrimmedNameAndCloses) {
    struct Case {
        const char* name;
        const char* initial;
        const char* typed;  // appended after the initial text
        bool by_return;
        std::string expected;
    } cases[] = {
        {"untouched", "Body", "", false, "Body"},
        {"typed, by Return", "Body", " Low", true, "Body Low"},
        {"spaces around are dropped", "  Body\t", "", false, "Body"},
        {"inner spaces stay", "", "  a  b ", true, "a  b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NameModal modal(c.initial);
        if (*c.typed) modal.type(c.typed);
        if (c.by_return) {
            modal.device.key(kReturn);
        } else {
            modal.device.tap("confirm_button");
        }
        modal.device.frame();
        EXPECT_EQ(modal.renames(), std::vector<std::string>{c.expected});
        EXPECT_FALSE(modal.open());
    }
}

TEST(TextInputModal, AnEmptyNameIsRefusedWithTheReasonShown) {
    for (bool by_return : {false, true}) {
        NameModal modal("   ");
        EXPECT_FALSE(modal.device.has("text_input_reason"));
        if (by_return) {
            modal.device.key(kReturn);
        } else {
            modal.device.tap("confirm_button");
        }
        modal.device.frame();
        EXPECT_TRUE(modal.renames().empty());
        EXPECT_TRUE(modal.open());
        EXPECT_EQ(modal.device.texts("text_input_reason"), "A name cannot be empty.");
        // A name makes the reason go, and Confirm goes through.
        modal.type("Skin");
        EXPECT_FALSE(modal.device.has("text_input_reason"));
        modal.device.tap("confirm_button");
        modal.device.frame();
        EXPECT_EQ(modal.renames(), std::vector<std::string>{"Skin"});
    }
}

std::string repeated_text(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// The limit counts characters, not bytes.
TEST(TextInputModal, TypingBeyondTheLimitKeepsTheFirstCharacters) {
    for (std::string_view unit : {"x", "\u00e9", "\u540d"}) {
        SCOPED_TRACE(unit);
        NameModal modal("");
        modal.type(repeated_text(unit, kMaxNameCharacters) + "yz");
        modal.device.key(kReturn);
        modal.device.frame();
        EXPECT_EQ(modal.renames(), std::vector<std::string>{repeated_text(unit, kMaxNameCharacters)});
    }
}

TEST(TextInputModal, EscapeAndCancelCloseWithoutARename) {
    for (bool by_escape : {false, true}) {
        NameModal modal("Body");
        modal.type("Changed");
        if (by_escape) {
            modal.device.key(kEscape);
        } else {
            modal.device.tap("cancel_button");
        }
        modal.device.frame();
        EXPECT_TRUE(modal.renames().empty());
        EXPECT_FALSE(modal.open());
    }
}

TEST(TextInputModal, TrimmedNameDropsOnlyOuterWhiteSpace) {
    EXPECT_EQ(trimmed_name(""), "");
    EXPECT_EQ(trimmed_name(" \t\r\n"), "");
    EXPECT_EQ(trimmed_name("\tA b\n"), "A b");
}

}  // namespace keypadtext_test
}  // namespace tv::panels
