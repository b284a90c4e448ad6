// The outliner's dialogs: rename, assign texture set, merge into and new
// texture set, each confirmed and cancelled, and each answered after the
// document changed under it (an earlier object removed, its own object
// removed, the removal undone): the answer reaches the object or texture
// set the dialog was opened for, or is refused with a notification.

#include <gtest/gtest.h>

#include "actions/targeted_message.h"
#include "panels/outliner/outliner_support.h"
#include "shell/i18n.h"

namespace tv::panels::outliner_dialogs_test {
namespace {

using outliner_support::OutlinerScreen;

// Key codes for device.key: Return confirms the rename dialogs and Backspace empties the name
// field.
constexpr std::uint32_t kReturn = 40;
constexpr std::uint32_t kBackspace = 42;
// Compared word for word with the notification's text, so rewording the message in the program
// means changing it here too.
constexpr const char* kGoneText =
    "The change was not made: the object or texture set it was meant for no longer exists.";

// What happens between opening a dialog for "Head" (object 1 of Body, Head,
// Tail) and answering it.
enum class Meanwhile { Nothing, EarlierRemoved, ItselfRemoved, RemovalUndone };

// One row of the table shared by the rename and assign tests: name labels the trace, meanwhile
// picks the change made under the open dialog, and refused tells which outcome to expect.
struct StaleCase {
    const char* name;
    Meanwhile meanwhile;
    bool refused;
};

// An undone removal brings back a copy read from the undo record: a new
// object as far as identities go, so the answer is refused rather than
// guessed.
constexpr StaleCase kStaleCases[] = {
    {"nothing changed", Meanwhile::Nothing, false},
    {"an earlier object was removed", Meanwhile::EarlierRemoved, false},
    {"its object was removed", Meanwhile::ItselfRemoved, true},
    {"the removal was undone", Meanwhile::RemovalUndone, true},
};

// The order matters: it puts Head at index 1, which "object_menu_1" and the indices in
// change_meanwhile rely on.
void add_three_objects(OutlinerScreen& screen) {
    for (const char* name : {"Body", "Head", "Tail"}) screen.add_object(name, 4);
}

// Call this while the dialog is open. Removing object 0 moves Head from 1 to 0 and Tail from 2 to
// 1, so an answer that went by the old index 1 would hit Tail.
void change_meanwhile(OutlinerScreen& screen, Meanwhile meanwhile) {
    switch (meanwhile) {
        case Meanwhile::Nothing: break;
        case Meanwhile::EarlierRemoved: screen.run(actions::RemoveObject{{0}}); break;
        case Meanwhile::ItselfRemoved: screen.run(actions::RemoveObject{{1}}); break;
        // Afterwards an object named Head exists again, so a lookup by name would find it; the
        // answer must still be refused.
        case Meanwhile::RemovalUndone:
            screen.run(actions::RemoveObject{{1}});
            screen.undo();
            break;
    }
}

// Returns the first match, or null if there is none. The pointer leads into the model's object
// list, so don't keep it across a change to the objects.
const document::Object* object_named(OutlinerScreen& screen, std::string_view name) {
    for (const document::Object& o : screen.model().objects) {
        if (o.name == name) return &o;
    }
    return nullptr;
}

TEST(RenameObject, TheTypedNameReachesTheObjectTheModalWasOpenedFor) {
    for (const StaleCase& c : kStaleCases) {
        SCOPED_TRACE(c.name);
        OutlinerScreen screen;
        add_three_objects(screen);
        screen.pick("object_menu_1", "Rename");
        ASSERT_TRUE(screen.has_layer("string_input_modal"));
        EXPECT_TRUE(screen.shows("Object Name"));
        // The text lands behind the old name, giving "Head Neck ". The expected "Head Neck" also
        // shows that the space at the end is trimmed.
        screen.type("textfield", " Neck ");
        // The change comes after typing and before Return, so the dialog has to keep both its text
        // and its target through it.
        change_meanwhile(screen, c.meanwhile);
        screen.device.key(kReturn);
        screen.device.frame();
        // The dialog closes whether the answer is carried out or refused.
        EXPECT_FALSE(screen.has_layer("string_input_modal"));
        if (c.refused) {
            EXPECT_FALSE(object_named(screen, "Head Neck"));
            // The neighbours keep their names, so a refused answer was not diverted to another
            // object.
            EXPECT_TRUE(object_named(screen, "Body"));
            EXPECT_TRUE(object_named(screen, "Tail"));
            EXPECT_EQ(screen.failures(), std::vector<std::string>{kGoneText});
        } else {
            // Only Head is renamed, wherever it is now.
            EXPECT_FALSE(object_named(screen, "Head"));
            EXPECT_TRUE(object_named(screen, "Head Neck"));
            // After the earlier removal Tail stands at index 1, where Head was when the dialog
            // opened; renaming by position would have changed it.
            EXPECT_TRUE(object_named(screen, "Tail"));
            EXPECT_TRUE(screen.failures().empty());
        }
    }
}

// The modal opens with its name field focused and the name selected: typing
// at once replaces the name, with no click into the field first.
TEST(RenameObject, TypingRightAwayReplacesTheName) {
    OutlinerScreen screen;
    add_three_objects(screen);
    screen.pick("object_menu_1", "Rename");
    ASSERT_TRUE(screen.has_layer("string_input_modal"));
    // Sent straight to the app instead of through screen.type, so the text only arrives if the
    // dialog focused its field by itself. Without the selection the old name would remain beside
    // "Neck" and the lookup below would fail.
    screen.device.app().handle_input(toolkit::TextInput{"Neck", false}, screen.device.now());
    screen.device.frame();
    screen.device.key(kReturn);
    screen.device.frame();
    EXPECT_FALSE(screen.has_layer("string_input_modal"));
    EXPECT_TRUE(object_named(screen, "Neck"));
    EXPECT_FALSE(object_named(screen, "Head"));
}

TEST(RenameObject, CancelRenamesNothing) {
    OutlinerScreen screen;
    add_three_objects(screen);
    screen.pick("object_menu_1", "Rename");
    // Leaves an unsaved edit in the field, so that Cancel has something to discard.
    screen.type("textfield", "X");
    screen.device.tap("cancel_button");
    screen.device.frame();
    EXPECT_EQ(screen.object_names(), (std::vector<std::string>{"Body", "Head", "Tail"}));
    EXPECT_FALSE(screen.has_layer("string_input_modal"));
}

TEST(RenameTextureSet, TheNameReachesItsSetOrIsRefusedWhenTheSetIsGone) {
    for (bool own_removed : {false, true}) {
        SCOPED_TRACE(own_removed ? "its set removed" : "an earlier set removed");
        OutlinerScreen screen;
        screen.add_texture_set("Skin");
        screen.add_texture_set("Cloth");
        screen.show_texture_sets();
        screen.pick("texture_set_menu_1", "Rename");
        EXPECT_TRUE(screen.shows("Texture Set Name"));
        // Appended to "Cloth", this makes "Clothes".
        screen.type("textfield", "es");
        // One set is left either way: Skin if the dialog's own set went, or else Cloth, which
        // moves from index 1 to 0.
        screen.run(actions::RemoveTextureSet{{own_removed ? 1u : 0u}});
        screen.device.key(kReturn);
        screen.device.frame();
        ASSERT_EQ(screen.model().texture_sets.size(), 1u);
        if (own_removed) {
            EXPECT_EQ(screen.model().texture_sets[0].name, "Skin");
            EXPECT_EQ(screen.failures(), std::vector<std::string>{kGoneText});
        } else {
            EXPECT_EQ(screen.model().texture_sets[0].name, "Clothes");
        }
    }
}

TEST(AssignTextureSetDialog, ListsEverySetAndEachChoiceClosesIt) {
    OutlinerScreen screen;
    screen.add_object("Body");
    screen.pick("object_menu_0", "Assign Texture Set");
    ASSERT_TRUE(screen.has_layer("texture_set_selection"));
    EXPECT_TRUE(screen.shows("Assign Texture Set"));
    EXPECT_TRUE(screen.device.has("Clear Assignment"));
    EXPECT_TRUE(screen.device.has("Cancel"));
    screen.device.tap("Cancel");
    screen.device.frame();
    EXPECT_FALSE(screen.has_layer("texture_set_selection"));
    // Cancelling records no undo step. The setup helper leaves none either, or this would fail.
    EXPECT_TRUE(screen.state().history.undo_steps().empty());

    // The first round ran without any texture set; now each set is offered as its name with width
    // and height. Cloth is given no size and gets 1024x1024.
    screen.add_texture_set("Skin", 2048, 1024);
    screen.add_texture_set("Cloth");
    screen.pick("object_menu_0", "Assign Texture Set");
    EXPECT_TRUE(screen.device.has("Cloth (1024x1024)"));
    screen.device.tap("Skin (2048x1024)");
    screen.device.frame();
    EXPECT_EQ(screen.model().objects[0].texture_set_index, 0u);
    EXPECT_FALSE(screen.has_layer("texture_set_selection"));

    // Clearing is tried only after a set was assigned, since on an unassigned object the result
    // would look the same.
    screen.pick("object_menu_0", "Assign Texture Set");
    screen.device.tap("Clear Assignment");
    screen.device.frame();
    EXPECT_EQ(screen.model().objects[0].texture_set_index, std::nullopt);
    EXPECT_FALSE(screen.has_layer("texture_set_selection"));
}

TEST(AssignTextureSetDialog, TheChoiceReachesTheObjectTheDialogWasOpenedFor) {
    for (const StaleCase& c : kStaleCases) {
        SCOPED_TRACE(c.name);
        OutlinerScreen screen;
        add_three_objects(screen);
        screen.add_texture_set("Skin");
        screen.pick("object_menu_1", "Assign Texture Set");
        change_meanwhile(screen, c.meanwhile);
        screen.device.tap("Skin (1024x1024)");
        screen.device.frame();
        for (const document::Object& o : screen.model().objects) {
            // Every remaining object is checked, not just Head. In a refused case none may have a
            // set, including the Head that an undo brought back.
            const bool assigned = o.name == "Head" && !c.refused;
            EXPECT_EQ(o.texture_set_index.has_value(), assigned) << o.name;
        }
        EXPECT_EQ(screen.failures().size(), c.refused ? 1u : 0u);
    }
}

// What the merge choice asks for at the moment it is handled.
std::optional<actions::MergeObjects> merge_asked(OutlinerScreen& screen) {
    // Yields nothing unless exactly one targeted message was posted, so a missing or doubled
    // message fails the caller's assertion.
    const auto posted = screen.device.posted_of<actions::TargetedDocumentMessage>();
    if (posted.size() != 1) return std::nullopt;
    // Looks the targets up in the model as it is now and builds the action from the positions
    // found, so the indices fit the current order and not the one at the time of the click.
    // Nothing is returned if the targets can't be found.
    const auto at = actions::find_targets(screen.model(), posted[0]->targets());
    if (!at) return std::nullopt;
    return std::get<actions::MergeObjects>(posted[0]->build(*at).payload);
}

TEST(MergeIntoDialog, ListsTheOtherObjectsAndMergesTheChosenOneIntoItsObject) {
    OutlinerScreen screen{testing::DeviceOptions{}};  // messages are only recorded
    add_three_objects(screen);
    // Five digits, so that the dialog's count has to show its thousands separator: 12345 reads
    // "12,345 vertices".
    screen.model().objects[2].editmesh.source_mesh = test_support::vertices_only(12345);
    // The model was edited directly, not by a message, so the interface is rebuilt before the menu
    // is used.
    screen.device.rebuild();
    screen.pick("object_menu_1", "Merge Into...");
    ASSERT_TRUE(screen.has_layer("merge_object_selection"));
    // The outliner behind the dialog is on layer 0 and names the objects too, so the layer tells
    // the two apart: Body is found in the dialog, Head only in the outliner.
    EXPECT_NE(screen.find_text("Body")->layer, 0u);
    EXPECT_TRUE(screen.shows("12,345 vertices"));
    EXPECT_EQ(screen.find_text("Head")->layer, 0u) << "the object itself is not listed";

    // Head moves to position 0 before the choice is handled.
    screen.device.clear_posted();
    screen.tap_text("Tail");
    EXPECT_FALSE(screen.has_layer("merge_object_selection"));
    // Body goes after the choice was posted but before it is resolved: Head moves from 1 to 0 and
    // Tail from 2 to 1, which are the indices expected below.
    screen.run(actions::RemoveObject{{0}});
    const std::optional<actions::MergeObjects> asked = merge_asked(screen);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->merged, 1u);  // Tail
    EXPECT_EQ(asked->kept, 0u);    // Head
}

// A document of one object has nothing to merge into: the dialog, which
// takes the keys while open, says so in the UI language and closes on its
// button instead of standing open and empty.
TEST(MergeIntoDialog, WithNoOtherObjectItSaysWhyAndCloses) {
    // The menu entry that opens the dialog reads in the UI language too.
    const struct {
        const char* locale;
        const char* entry;
        const char* notice;
    } kCases[] = {
        {"en", "Merge Into...", "There is no other object to merge this one into."},
        {"ja", "結合先...", "結合先にできる他のオブジェクトがありません。"},
        {"zh", "合并到...", "没有可以合并到的其他对象。"},
    };
    for (const auto& [locale, entry, notice] : kCases) {
        SCOPED_TRACE(locale);
        OutlinerScreen screen;
        // The lambda below captures this string by value, so the translator owns its locale name.
        const std::string language = locale;
        screen.device.state().controller.translate = [language](std::string_view key) {
            // A key that the catalog lacks comes back as the key itself.
            return std::string(shell::I18n::translate(language, key).value_or(key));
        };
        screen.add_object("Body");
        screen.pick("object_menu_0", entry);
        ASSERT_TRUE(screen.has_layer("merge_object_selection"));
        const auto shown = screen.find_text(notice);
        ASSERT_TRUE(shown) << screen.device.dump();
        // The last layer is the topmost one, so the notice stands in the dialog and not in the
        // window behind it.
        EXPECT_EQ(shown->layer, screen.layer_count() - 1);
        // The button answers to "Close" in all three locales, whereas the menu entry above is
        // picked by its translated text.
        screen.device.tap("Close");
        screen.device.frame();
        EXPECT_FALSE(screen.has_layer("merge_object_selection"));
        EXPECT_TRUE(screen.device.posted_of<actions::TargetedDocumentMessage>().empty());
    }
}

// Picks the texture set creations out of the posted document messages and skips other payloads.
// The results are copies, in the order posted.
std::vector<actions::CreateTextureSet> creations(const OutlinerScreen& screen) {
    std::vector<actions::CreateTextureSet> out;
    for (const auto* m : screen.device.posted_of<actions::DocumentMessage>()) {
        if (const auto* c = std::get_if<actions::CreateTextureSet>(&m->payload)) out.push_back(*c);
    }
    return out;
}

TEST(NewTextureSetDialog, CreateAtOnceMakesA1024SetNamedNewTextureSet) {
    OutlinerScreen screen;
    screen.show_texture_sets();
    screen.device.tap("New Texture Set");
    ASSERT_TRUE(screen.has_layer("texture_set_create"));
    screen.device.tap("Create");
    screen.device.frame();
    EXPECT_FALSE(screen.has_layer("texture_set_create"));
    ASSERT_EQ(screen.model().texture_sets.size(), 1u);
    EXPECT_EQ(screen.model().texture_sets[0].name, "New Texture Set");
    EXPECT_EQ(screen.model().texture_sets[0].resolution, (std::array<std::int32_t, 2>{1024, 1024}));
    // A fresh set's row shows its name, its size and zero counts, joined by bars.
    EXPECT_EQ(screen.device.texts("texture_sets_list"), "New Texture Set|1024x1024|0 baked tiles \u00b7 0 textures");
}

TEST(NewTextureSetDialog, TheChosenResolutionAndTypedNameSurviveRebuildsAndAreSent) {
    struct Case {
        const char* name;
        const char* typed;   // after clearing the field; null keeps it
        const char* preset;  // picked in the resolution selector; null keeps 1024 x 1024
        std::string expected_name;
        std::int32_t expected_side;
    } cases[] = {
        {"picked then typed", "Hero", "4K Square", "Hero", 4096},
        {"smallest preset", nullptr, "256 x 256", "New Texture Set", 256},
        {"cleared name is sent as it is", "", nullptr, "", 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutlinerScreen screen;
        screen.show_texture_sets();
        screen.device.tap("New Texture Set");
        screen.settle();
        if (c.preset) {
            screen.device.tap("texture_set_resolution");
            screen.settle();
            ASSERT_TRUE(screen.has_layer("resolution_selector"));
            screen.tap_text(c.preset);
            // The confirm button carries the chosen size in its label, so finding it also proves
            // that the preset was taken: 4096 gives "Confirm (4096 x 4096 )", with a space before
            // the last parenthesis.
            const std::string confirm =
                "Confirm (" + std::to_string(c.expected_side) + " x " + std::to_string(c.expected_side) + " )";
            screen.device.tap(confirm);
            screen.settle();
            EXPECT_FALSE(screen.has_layer("resolution_selector"));
        }
        // Null and the empty string differ: null leaves the default name alone, while "" clears
        // the field and types nothing.
        if (c.typed) {
            screen.device.tap("texture_set_name");
            // Twenty presses outlast the 15 characters of "New Texture Set"; a longer default name
            // would need more.
            for (int i = 0; i < 20; ++i) screen.device.key(kBackspace);
            if (*c.typed) screen.type("texture_set_name", c.typed);
        }
        // Rebuilds the interface just before confirming, so a name or size kept only in the old
        // elements would be lost here.
        screen.device.rebuild();
        screen.device.tap("Create");
        screen.device.frame();
        const auto created = creations(screen);
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0].name, c.expected_name);
        EXPECT_EQ(created[0].resolution, (std::array<std::int32_t, 2>{c.expected_side, c.expected_side}));
        // Picking a size and typing a name leave no undo steps of their own; the creation is the
        // only one.
        EXPECT_TRUE(screen.state().history.undo_steps().size() == 1u);
    }
}

TEST(OutlinerDialogs, EscapeOrAPressOutsideClosesEachDialogWithoutAChange) {
    constexpr std::uint32_t kEscape = 41;
    struct Case {
        const char* layer;
        const char* opener;  // a menu entry of the first object, or the tab's button
    } cases[] = {
        {"texture_set_create", nullptr},
        {"texture_set_selection", "Assign Texture Set"},
        {"merge_object_selection", "Merge Into..."},
    };
    for (const Case& c : cases) {
        // Both ways of closing run on a fresh screen, so the checks for posted messages and undo
        // steps see nothing from the run before.
        for (bool by_escape : {false, true}) {
            SCOPED_TRACE(std::string(c.layer) + (by_escape ? ", Escape" : ", press outside"));
            OutlinerScreen screen;
            add_three_objects(screen);
            // Gives the selection dialog a real choice, just as the three objects give the merge
            // dialog some, so closing passes over an answer that could have been given.
            screen.add_texture_set("Skin");
            if (c.opener) {
                screen.pick("object_menu_0", c.opener);
            } else {
                screen.show_texture_sets();
                screen.device.tap("New Texture Set");
            }
            ASSERT_TRUE(screen.has_layer(c.layer));
            if (by_escape) {
                screen.device.key(kEscape);
            } else {
                // A full press and release near the left edge, at a point outside all three
                // dialogs.
                screen.device.pointer(toolkit::PointerPhase::Down, 2, 790);
                screen.device.pointer(toolkit::PointerPhase::Up, 2, 790);
            }
            screen.settle();
            EXPECT_FALSE(screen.has_layer(c.layer));
            EXPECT_TRUE(screen.device.posted_of<actions::TargetedDocumentMessage>().empty());
            EXPECT_TRUE(creations(screen).empty());
            EXPECT_TRUE(screen.state().history.undo_steps().empty());
        }
    }
}

}  // namespace
}  // namespace tv::panels::outliner_dialogs_test

namespace tv::panels::outliner_dialogs_test {
namespace {

// With a catalog that knows every key (the shown text is the key in
// brackets), each dialog shows only catalog texts, the names and sizes of
// the document's objects and texture sets, and the name being edited.
TEST(OutlinerDialogs, EachDialogShowsOnlyTranslatedTexts) {
    // One row per way to open a dialog; data lists the only texts it may show without going
    // through the catalog.
    const struct {
        const char* layer;
        const char* menu;    // the menu that opens it, or none for the tab's button
        const char* opener;  // the entry's (or the button's) text
        std::vector<std::string> data;
    } cases[] = {
        {"string_input_modal", "object_menu_0", "[outliner.menu.rename]", {"Body"}},
        {"string_input_modal", "texture_set_menu_0", "[outliner.menu.rename]", {"Skin"}},
        {"texture_set_selection", "object_menu_0", "[outliner.menu.assign_texture_set]", {"Skin (1024x1024)"}},
        {"merge_object_selection", "object_menu_0", "[outliner.menu.merge_into]", {"Head", "Tail"}},
        {"texture_set_create", nullptr, "[outliner.buttons.new_texture_set]", {"New Texture Set", "1024 x 1024"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layer) + " from " + (c.menu ? c.menu : "the tab"));
        OutlinerScreen screen;
        // Set before anything is opened, because the tab, the button and the menu entries are then
        // found by their bracketed keys.
        screen.device.state().controller.translate = [](std::string_view key) { return "[" + std::string(key) + "]"; };
        add_three_objects(screen);
        screen.add_texture_set("Skin");
        // The set's menu and the creation button are on the texture sets tab: "texture_set_menu_0"
        // or no menu switches to it, "object_menu_0" stays on the objects.
        const bool texture_sets = !c.menu || std::string_view(c.menu).starts_with("texture_set");
        if (texture_sets) screen.tap_text("[outliner.tabs.texture_sets]");
        if (c.menu) {
            screen.pick(c.menu, c.opener);
        } else {
            screen.tap_text(c.opener);
        }
        ASSERT_TRUE(screen.has_layer(c.layer));
        std::vector<std::string> untranslated;
        for (const testing::ElementInfo& e : screen.device.elements()) {
            // Looks at the topmost layer only, since the outliner behind the dialog shows names
            // that this row's data need not list.
            if (e.layer + 1 != screen.layer_count() || e.text.empty() || e.kind == "Icon") continue;
            // A text passes if it starts with a bracket or equals an entry of data exactly. A
            // plain "Cancel" would be neither and would be reported.
            if (e.text.starts_with('[') || std::ranges::find(c.data, e.text) != c.data.end()) continue;
            untranslated.push_back(e.kind + " '" + e.text + "'");
        }
        // Comparing with an empty list, rather than testing for emptiness, makes a failure print
        // each offending text with its element kind.
        EXPECT_EQ(untranslated, std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace tv::panels::outliner_dialogs_test
