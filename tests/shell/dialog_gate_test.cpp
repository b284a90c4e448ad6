/*
 * Checks that input given while a blocking file dialog was open is kept out when it is read later.
 * Dialogs wrapped by gated_dialogs report their opening and closing to the gate on a clock the
 * test supplies, and the gate then judges each event by its own time stamp. Presses from inside
 * the dialog are refused, while releases and moves pass.
 */
#include "shell/internal/dialog_gate.h"

#include <gtest/gtest.h>

#include "platform/dialogs/scripted_dialogs.h"

namespace tv::shell {
namespace {

KeyInput key_at(bool released, double time) {
    return {.code = 21, .released = released ? std::uint8_t{1} : std::uint8_t{0}, .time = time};
}

// A dialog open from 10 s to 20 s on the gate's clock.
TEST(DialogInputGate, PressesAndTheirTextFromWhileADialogWasOpenAreKeptOut) {
    double now = 10.0;
    DialogInputGate gate;
    platform::dialogs::ScriptedDialogs scripted;
    // The clock jumps during the call, so the gate sees the dialog open at 10 and close at 20.
    scripted.on_call = [&now] { now = 20.0; };
    auto dialogs = gated_dialogs(std::make_unique<platform::dialogs::ScriptedDialogs>(std::move(scripted)), gate,
                                 [&now] { return now; });
    EXPECT_FALSE(dialogs->save_file({}));
    now = 21.0;

    const struct {
        const char* name;
        PlatformEvent event;
        bool admitted;
    } rows[] = {
        {"a key pressed before the dialog", key_at(false, 9.0), true},
        {"a key pressed in the dialog", key_at(false, 15.0), false},
        {"its text", TextInput{.text = "r"}, false},
        {"a key released in the dialog", key_at(true, 16.0), true},
        {"a button pressed in the dialog", ButtonInput{.code = 0, .time = 12.0}, false},
        {"a pointer press in the dialog", PointerInput{.phase = PointerPhase::Down, .time = 12.0}, false},
        {"a pointer move in the dialog", PointerInput{.phase = PointerPhase::Move, .time = 12.0}, true},
        {"a pointer release in the dialog", PointerInput{.phase = PointerPhase::Up, .time = 12.0}, true},
        {"a key pressed after the dialog", key_at(false, 20.5), true},
        {"its text", TextInput{.text = "r"}, true},
        {"a key without a time, handled after the dialog", key_at(false, 0.0), true},
    };
    // The rows share one gate and their order matters: text carries no time and follows the key
    // press before it, so "r" is refused after the press at 15.0 and admitted after the one at
    // 20.5.
    for (const auto& row : rows) EXPECT_EQ(gate.admits(row.event, now), row.admitted) << row.name;
}

TEST(DialogInputGate, WhileADialogIsOpenAnInputWithoutATimeIsKeptOut) {
    DialogInputGate gate;
    gate.opened(5.0);
    // Time 0 means unknown, so the answer depends on whether a dialog is open at that moment.
    EXPECT_FALSE(gate.admits(key_at(false, 0.0), 6.0));
    gate.closed(7.0);
    EXPECT_TRUE(gate.admits(key_at(false, 0.0), 8.0));
}

TEST(DialogInputGate, WithoutDialogsEveryDialogIsCancelled) {
    DialogInputGate gate;
    auto dialogs = gated_dialogs(nullptr, gate, [] { return 1.0; });
    EXPECT_TRUE(dialogs->open_files({}).empty());
    EXPECT_FALSE(dialogs->confirm_overwrite("x"));
    EXPECT_TRUE(gate.admits(key_at(false, 1.0), 1.0));
}

}  // namespace
}  // namespace tv::shell
