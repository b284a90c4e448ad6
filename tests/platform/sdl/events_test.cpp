/*
 * Feeds hand-built SDL2 events to from_sdl2 and checks the program's own event that comes out: its
 * type, and the payload held in a variant and fetched with as<>. A second step, in_points, is
 * tested apart from it on payloads made directly, because it only rescales pointer positions.
 * Modifier and button constants are compared with SDL's, since the converted masks are expected to
 * carry the same bits. No window or running SDL video is needed, as the events never pass through
 * the SDL queue.
 */
#include "platform/sdl/events.h"

#include <cstring>

#include <SDL.h>
#include <gtest/gtest.h>

namespace tv::platform::sdl {
namespace {

// Starts from a zeroed event, so fields not set here are zero. The fixed window id 7 is what the
// tests look for after conversion.
SDL_Event window_event(Uint8 kind, Sint32 data1 = 0, Sint32 data2 = 0) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = kind;
    event.window.windowID = 7;
    event.window.data1 = data1;
    event.window.data2 = data2;
    return event;
}

// Sets nothing but the type, which is enough for kinds whose payload is not looked at.
SDL_Event of_type(Uint32 type) {
    SDL_Event event{};
    event.type = type;
    return event;
}

TEST(EventsFromSdl2, KindsWithoutPayload) {
    struct Row {
        const char* name;
        SDL_Event event;
        EventType type;
    };
    const Row rows[] = {
        {"quit", of_type(SDL_QUIT), EventType::Quit},
        {"background", of_type(SDL_APP_WILLENTERBACKGROUND), EventType::WillEnterBackground},
        {"foreground", of_type(SDL_APP_DIDENTERFOREGROUND), EventType::DidEnterForeground},
        {"locale", of_type(SDL_LOCALECHANGED), EventType::LocaleChanged},
        {"unnamed kind", of_type(SDL_JOYAXISMOTION), EventType::Other},
        {"drop begin", of_type(SDL_DROPBEGIN), EventType::Other},
        {"window shown", window_event(SDL_WINDOWEVENT_SHOWN), EventType::Other},
        {"window moved", window_event(SDL_WINDOWEVENT_MOVED, 10, 20), EventType::Other},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Event event = from_sdl2(row.event);
        EXPECT_EQ(event.type, row.type);
        // Kinds without data must leave the variant at monostate. This covers window events
        // without a kind of their own too: the position 10, 20 of the moved window is dropped.
        EXPECT_TRUE(std::holds_alternative<std::monostate>(event.data));
    }
}

TEST(EventsFromSdl2, WindowEventsBecomeTheirOwnKinds) {
    struct Row {
        Uint8 kind;
        EventType type;
    };
    // RESIZED and SIZE_CHANGED stay two separate kinds, and a move to another display is reported
    // as a change of display scale, since the new display may have a different one.
    const Row rows[] = {
        {SDL_WINDOWEVENT_RESIZED, EventType::WindowResized},
        {SDL_WINDOWEVENT_SIZE_CHANGED, EventType::WindowPixelSizeChanged},
        {SDL_WINDOWEVENT_CLOSE, EventType::WindowCloseRequested},
        {SDL_WINDOWEVENT_FOCUS_GAINED, EventType::WindowFocusGained},
        {SDL_WINDOWEVENT_FOCUS_LOST, EventType::WindowFocusLost},
        {SDL_WINDOWEVENT_DISPLAY_CHANGED, EventType::WindowDisplayScaleChanged},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.kind));
        // The same 800 and 600 go in for every kind, even for close or focus, which shows that
        // both numbers are passed on without being interpreted.
        const Event event = from_sdl2(window_event(row.kind, 800, 600));
        EXPECT_EQ(event.type, row.type);
        const auto& window = event.as<WindowEvent>();
        EXPECT_EQ(window.window_id, 7u);
        EXPECT_EQ(window.data1, 800);
        EXPECT_EQ(window.data2, 600);
    }
}

TEST(EventsFromSdl2, Keyboard) {
    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.state = SDL_PRESSED;
    // SDL keeps the repeat as a number, and the converted event turns it into a bool.
    down.key.repeat = 1;
    down.key.windowID = 3;
    down.key.keysym.scancode = SDL_SCANCODE_Z;
    // One left and one right modifier are combined, so a mapping that mixed up the two sides would
    // be noticed.
    down.key.keysym.mod = KMOD_LCTRL | KMOD_RSHIFT;
    const Event key = from_sdl2(down);
    ASSERT_EQ(key.type, EventType::KeyDown);
    EXPECT_EQ(key.as<KeyboardEvent>().scancode, static_cast<Scancode>(SDL_SCANCODE_Z));
    EXPECT_EQ(key.as<KeyboardEvent>().mod, kModLeftCtrl | kModRightShift);
    EXPECT_TRUE(key.as<KeyboardEvent>().is_down);
    EXPECT_TRUE(key.as<KeyboardEvent>().is_repeat);
    EXPECT_EQ(key.as<KeyboardEvent>().window_id, 3u);

    // The release is a copy of the press, so only type, state and repeat differ between the two
    // conversions.
    SDL_Event up = down;
    up.type = SDL_KEYUP;
    up.key.state = SDL_RELEASED;
    up.key.repeat = 0;
    const Event released = from_sdl2(up);
    ASSERT_EQ(released.type, EventType::KeyUp);
    EXPECT_FALSE(released.as<KeyboardEvent>().is_down);
    EXPECT_FALSE(released.as<KeyboardEvent>().is_repeat);
}

// Our modifier constants are meant to be SDL's own bits.
TEST(EventsFromSdl2, ModifierAndButtonConstantsMatchSdl) {
    EXPECT_EQ(kModLeftShift, KMOD_LSHIFT);
    EXPECT_EQ(kModRightShift, KMOD_RSHIFT);
    EXPECT_EQ(kModLeftCtrl, KMOD_LCTRL);
    EXPECT_EQ(kModRightCtrl, KMOD_RCTRL);
    EXPECT_EQ(kModLeftAlt, KMOD_LALT);
    EXPECT_EQ(kModRightAlt, KMOD_RALT);
    EXPECT_EQ(kModLeftGui, KMOD_LGUI);
    EXPECT_EQ(kModRightGui, KMOD_RGUI);
    // SDL numbers buttons from 1 and shifts by one less: the right button, 3, has the mask 1 << 2
    // = 4.
    for (std::uint8_t button : {kButtonLeft, kButtonMiddle, kButtonRight, kButtonX1, kButtonX2}) {
        EXPECT_EQ(button_mask(button), SDL_BUTTON(button));
    }
}

TEST(EventsFromSdl2, Text) {
    SDL_Event editing{};
    editing.type = SDL_TEXTEDITING;
    // The text takes six bytes in UTF-8 and fits SDL's fixed array with its terminator. Start and
    // length are expected back as given, not turned into byte offsets.
    std::strcpy(editing.edit.text, "にほ");
    editing.edit.start = 2;
    editing.edit.length = 1;
    const Event composition = from_sdl2(editing);
    ASSERT_EQ(composition.type, EventType::TextEditing);
    EXPECT_EQ(composition.as<TextEditingEvent>().text, "にほ");
    EXPECT_EQ(composition.as<TextEditingEvent>().start, 2);
    EXPECT_EQ(composition.as<TextEditingEvent>().length, 1);

    // Long compositions arrive with an allocated text.
    std::string long_text(100, 'a');
    // Both SDL kinds end as one TextEditing kind, so receivers need not tell them apart. The event
    // only points at the buffer of long_text, which the string still owns, so the conversion must
    // copy the text and not free it.
    SDL_Event extended{};
    extended.type = SDL_TEXTEDITING_EXT;
    extended.editExt.text = long_text.data();
    extended.editExt.start = 5;
    const Event long_composition = from_sdl2(extended);
    ASSERT_EQ(long_composition.type, EventType::TextEditing);
    EXPECT_EQ(long_composition.as<TextEditingEvent>().text, long_text);
    EXPECT_EQ(long_composition.as<TextEditingEvent>().start, 5);

    SDL_Event input{};
    input.type = SDL_TEXTINPUT;
    std::strcpy(input.text.text, "é");
    const Event committed = from_sdl2(input);
    ASSERT_EQ(committed.type, EventType::TextInput);
    EXPECT_EQ(committed.as<TextInputEvent>().text, "é");
}

TEST(EventsFromSdl2, Mouse) {
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 12;
    motion.motion.y = 34;
    // For a motion, state is the mask of all buttons held, not a single button number.
    motion.motion.state = SDL_BUTTON_RMASK;
    const Event moved = from_sdl2(motion);
    ASSERT_EQ(moved.type, EventType::MouseMotion);
    EXPECT_EQ(moved.as<MouseMotionEvent>().x, 12.0f);
    EXPECT_EQ(moved.as<MouseMotionEvent>().y, 34.0f);
    EXPECT_EQ(moved.as<MouseMotionEvent>().state, button_mask(kButtonRight));

    for (const bool is_down : {true, false}) {
        SDL_Event button{};
        button.type = is_down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        button.button.button = SDL_BUTTON_X1;
        // Type and state are kept in agreement, as SDL delivers them, so is_down is checked for a
        // press and for a release.
        button.button.state = is_down ? SDL_PRESSED : SDL_RELEASED;
        button.button.x = 5;
        button.button.y = 6;
        const Event pressed = from_sdl2(button);
        EXPECT_EQ(pressed.type, is_down ? EventType::MouseButtonDown : EventType::MouseButtonUp);
        EXPECT_EQ(pressed.as<MouseButtonEvent>().button, kButtonX1);
        EXPECT_EQ(pressed.as<MouseButtonEvent>().is_down, is_down);
        EXPECT_EQ(pressed.as<MouseButtonEvent>().x, 5.0f);
    }

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.x = 1;
    // The whole and the precise amounts differ on purpose (1 and 0.5, -2 and -1.75), so the checks
    // show which of them was taken.
    wheel.wheel.preciseX = 0.5f;
    wheel.wheel.y = -2;
    wheel.wheel.preciseY = -1.75f;
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    const Event scrolled = from_sdl2(wheel);
    ASSERT_EQ(scrolled.type, EventType::MouseWheel);
    // The precise amounts, as reported: flipping is left to the receiver.
    EXPECT_EQ(scrolled.as<MouseWheelEvent>().x, 0.5f);
    EXPECT_EQ(scrolled.as<MouseWheelEvent>().y, -1.75f);
    EXPECT_TRUE(scrolled.as<MouseWheelEvent>().is_flipped);
}

// Pointer positions come in SDL's window units; at a desktop scale of 2
// they are halved into points, where touch stays normalised and amounts
// scrolled stay as they are.
TEST(EventsInPoints, PointerPositionsAreDividedByTheDesktopScale) {
    // Every payload is wrapped as EventType::Other, so the scaling has to go by the alternative
    // held in the variant and not by the event type.
    const auto at_scale = [](EventData data, float scale) { return in_points(Event{EventType::Other, data}, scale); };
    EXPECT_EQ(at_scale(MouseMotionEvent{1, 0, 300.0f, 101.0f}, 2.0f).as<MouseMotionEvent>().x, 150.0f);
    // 101 / 2 = 50.5: points are not rounded to whole numbers.
    EXPECT_EQ(at_scale(MouseMotionEvent{1, 0, 300.0f, 101.0f}, 2.0f).as<MouseMotionEvent>().y, 50.5f);
    // A fractional scale works the same way: 60 / 1.5 = 40.
    EXPECT_EQ(at_scale(MouseButtonEvent{.x = 30.0f, .y = 60.0f}, 1.5f).as<MouseButtonEvent>().y, 40.0f);
    const MouseWheelEvent wheel =
        at_scale(MouseWheelEvent{.x = 1.0f, .y = -2.0f, .mouse_x = 80.0f, .mouse_y = 40.0f}, 2.0f)
            .as<MouseWheelEvent>();
    EXPECT_EQ(wheel.x, 1.0f);
    EXPECT_EQ(wheel.y, -2.0f);
    EXPECT_EQ(wheel.mouse_x, 40.0f);
    EXPECT_EQ(wheel.mouse_y, 20.0f);
    EXPECT_EQ(at_scale(PenMotionEvent{.x = 8.0f, .y = 4.0f}, 2.0f).as<PenMotionEvent>().x, 4.0f);
    EXPECT_EQ(at_scale(PenTouchEvent{.x = 8.0f, .y = 4.0f}, 2.0f).as<PenTouchEvent>().y, 2.0f);
    EXPECT_EQ(at_scale(PenButtonEvent{.x = 8.0f, .y = 4.0f}, 2.0f).as<PenButtonEvent>().x, 4.0f);
    EXPECT_EQ(at_scale(PenAxisEvent{.x = 8.0f, .y = 4.0f}, 2.0f).as<PenAxisEvent>().y, 2.0f);
    EXPECT_EQ(at_scale(TouchFingerEvent{.x = 0.25f, .y = 0.75f}, 2.0f).as<TouchFingerEvent>().x, 0.25f);
    EXPECT_EQ(at_scale(MouseMotionEvent{1, 0, 300.0f, 101.0f}, 1.0f).as<MouseMotionEvent>().x, 300.0f);
}

TEST(EventsFromSdl2, TouchAndDrop) {
    const std::pair<Uint32, EventType> kinds[] = {
        {SDL_FINGERDOWN, EventType::FingerDown},
        {SDL_FINGERMOTION, EventType::FingerMotion},
        {SDL_FINGERUP, EventType::FingerUp},
    };
    for (const auto& [sdl_type, type] : kinds) {
        SDL_Event finger{};
        finger.type = sdl_type;
        // Too large for 32 bits, so an id narrowed on the way would not compare equal.
        finger.tfinger.fingerId = 1234567890123LL;
        finger.tfinger.x = 0.25f;
        finger.tfinger.y = 0.75f;
        finger.tfinger.pressure = 0.5f;
        const Event touch = from_sdl2(finger);
        EXPECT_EQ(touch.type, type);
        EXPECT_EQ(touch.as<TouchFingerEvent>().finger_id, 1234567890123LL);
        EXPECT_EQ(touch.as<TouchFingerEvent>().x, 0.25f);
        EXPECT_EQ(touch.as<TouchFingerEvent>().y, 0.75f);
        EXPECT_EQ(touch.as<TouchFingerEvent>().pressure, 0.5f);
    }

    std::string path = "/tmp/model file.tv3";
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    // The event borrows the string's buffer; the path is compared with it afterwards, so the
    // conversion must leave the buffer alone. The space in the name has to survive.
    drop.drop.file = path.data();
    const Event dropped = from_sdl2(drop);
    ASSERT_EQ(dropped.type, EventType::DropFile);
    EXPECT_EQ(dropped.as<DropEvent>().data, path);
}

}  // namespace
}  // namespace tv::platform::sdl
