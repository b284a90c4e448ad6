// The scene outliner's tabs, its object rows and texture-set rows, driven
// through the panel device with the program's document side behind it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "actions/targeted_message.h"
#include "panels/outliner/internal/object_row.h"
#include "panels/outliner/internal/texture_set_row.h"
#include "panels/outliner/outliner_support.h"
#include "support/target_shapes.h"
#include "toolkit/dialog_requests.h"
#include "toolkit/widgets/button.h"

namespace tv::panels::outliner_test {
namespace {

using outliner_support::OutlinerScreen;

// The open-file request behind the button `id` of a freshly built outliner.
std::shared_ptr<toolkit::OpenFilesRequest> open_request_of(const toolkit::Effects& click) {
    // Null for a click that makes no platform request or more than one; callers assert on the
    // result before using it.
    if (click.platform_requests.size() != 1) return nullptr;
    // The cast is unchecked, so this may only be given clicks whose single request is an
    // open-files one.
    return std::static_pointer_cast<toolkit::OpenFilesRequest>(click.platform_requests[0].shared);
}

// Depth first, the root included. The result points into the tree under `root`, so that tree has
// to stay alive while the pointer is used; null when no element has the id.
const toolkit::Element* element_with_id(const toolkit::Element& root, std::string_view id) {
    if (root.id == toolkit::element_id(id)) return &root;
    for (const toolkit::Element& child : root.children) {
        if (const toolkit::Element* found = element_with_id(child, id)) return found;
    }
    return nullptr;
}

// Works only for an element whose widget is a `ButtonBehavior` with a click effect: neither the
// cast nor the dereference is checked. The reference belongs to the button's widget, not to the
// caller.
const toolkit::Effects& click_of(const toolkit::Element& button) {
    return *static_cast<const toolkit::widgets::ButtonBehavior&>(*button.widget).on_click;
}

TEST(SceneOutliner, TheSelectorSwitchesBetweenObjectsAndTextureSets) {
    OutlinerScreen screen;
    EXPECT_TRUE(screen.device.has("objects_outliner"));
    EXPECT_TRUE(screen.device.has("Import Mesh"));
    EXPECT_TRUE(screen.device.has("objects_outliner_scroll"));
    EXPECT_FALSE(screen.device.has("outliner_visibility_warning"));
    EXPECT_FALSE(screen.device.has("texture_sets_outliner"));

    screen.show_texture_sets();
    // The open tab is kept in the panel state as a number, and 1 stands for the texture sets.
    EXPECT_EQ(screen.state().document_side.panels.texture_set_panel_mode, 1);
    EXPECT_TRUE(screen.device.has("New Texture Set"));
    // The subtree counts the list element itself, so a size of 1 means it has no children.
    EXPECT_TRUE(screen.device.subtree("texture_sets_list").size() == 1u) << "no rows without texture sets";
    EXPECT_FALSE(screen.device.has("objects_outliner"));
    EXPECT_TRUE(screen.state().history.undo_steps().empty()) << "the tab is not a document change";

    // Any value but 1 shows the objects.
    for (std::uint8_t tab : {0, 2, 255}) {
        // Writing the state directly posts no message, so the rebuild below is what makes the
        // outliner read the new value.
        screen.state().document_side.panels.texture_set_panel_mode = tab;
        screen.device.rebuild();
        EXPECT_TRUE(screen.device.has("objects_outliner")) << int(tab);
    }
}

// Each case gets its own screen, so the single undo step counted at the end can only come from the
// tap on Show All, however many objects it shows again.
TEST(SceneOutliner, HiddenObjectsAreCountedAndShowAllShowsThemInOneStep) {
    struct Case {
        const char* name;
        std::vector<bool> muted;
        const char* warning;  // null: none
    } cases[] = {
        {"none hidden", {false, false, false}, nullptr},
        {"one hidden", {false, true, false}, "1 object in the scene is hidden"},
        {"two hidden", {true, false, true}, "2 objects in the scene are hidden"},
        {"all hidden", {true, true, true}, "3 objects in the scene are hidden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutlinerScreen screen;
        for (std::size_t k = 0; k < c.muted.size(); ++k) {
            // The flag is set after `add_object` has already rebuilt the elements, which is why
            // the meshes are updated and the elements rebuilt once more after the loop.
            screen.add_object("Object " + std::to_string(k)).visibility_mute = c.muted[k];
        }
        screen.model().update_object_meshes(false);
        screen.device.rebuild();
        if (!c.warning) {
            EXPECT_FALSE(screen.device.has("outliner_visibility_warning"));
            continue;
        }
        // `texts` joins the pieces with "|": the heading, the counted sentence and the button's
        // label. One hidden object gives "object ... is", two or more give "objects ... are".
        EXPECT_EQ(screen.device.texts("outliner_visibility_warning"),
                  std::string("Partial Visibility|") + c.warning + "|Show All");
        screen.device.tap("showallbtn");
        // The tap posts the change; the frame lets the document handle it before the model is
        // read.
        screen.device.frame();
        for (const document::Object& object : screen.model().objects) {
            EXPECT_FALSE(object.visibility_mute);
            // Clearing the mute flag is not enough: the visibility derived from it must have been
            // brought up to date as well.
            EXPECT_TRUE(object.effective_visibility);
        }
        EXPECT_FALSE(screen.device.has("outliner_visibility_warning"));
        EXPECT_EQ(screen.state().history.undo_steps().size(), 1u);
    }
}

// The cases sit on both sides of the first separator: 999 has none, 1000 becomes "1,000", and
// 12345 shows the grouping counted from the right.
TEST(SceneOutliner, CountsAreWrittenWithThousandsSeparators) {
    EXPECT_EQ(outliner::hidden_objects_text({}, 1), "1 object in the scene is hidden");
    EXPECT_EQ(outliner::hidden_objects_text({}, 1234), "1,234 objects in the scene are hidden");

    OutlinerScreen screen;
    screen.add_object("Small", 999);
    screen.add_object("Round", 1000);
    screen.add_object("Dense", 12345);
    EXPECT_TRUE(screen.shows("EditMesh: 999 vertices"));
    EXPECT_TRUE(screen.shows("EditMesh: 1,000 vertices"));
    EXPECT_TRUE(screen.shows("EditMesh: 12,345 vertices"));
}

TEST(ObjectRow, TargetAndTextureSetLines) {
    document::Model model;
    // A single set, so index 0 is the only valid one and index 1 is the first past the end.
    model.texture_sets.emplace_back().name = "Skin";
    document::Object object;
    EXPECT_EQ(outliner::target_line({}, object), "Target: None");
    object.target = target::Target{target::GaussSplat{}};
    EXPECT_EQ(outliner::target_line({}, object), "Target: Gauss Splat");
    // 3 and 6 corner indices: one triangle and two.
    object.target = test_support::mesh_target(
        {test_support::triangle_piece({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), test_support::square_piece(0, 1)});
    // The count is summed over the target's pieces: 3 / 3 + 6 / 3 = 3.
    EXPECT_EQ(outliner::target_line({}, object), "Target: 3 triangles");

    EXPECT_EQ(outliner::texture_set_line({}, model, object), "Texture Set: None");
    object.texture_set_index = 0;
    EXPECT_EQ(outliner::texture_set_line({}, model, object), "Texture Set: Skin");
    // An index past the end must give a readable line instead of reading outside the list; here
    // the size is 1 and the index is 1.
    object.texture_set_index = 1;
    EXPECT_EQ(outliner::texture_set_line({}, model, object), "Texture Set: Invalid");
}

TEST(ObjectRow, MuteSoloAndSelectReachTheirObjectAndShowTheirMarks) {
    OutlinerScreen screen;
    screen.add_object("Body");
    screen.add_object("Head");
    // The number of decorations on a button that is switched off. The marks are checked against
    // this baseline, so the test does not depend on how many a plain button has.
    const std::size_t plain = screen.device.get("mute_1").decorations;

    screen.device.tap("mute_1");
    // Both switches are set on the same object to show that they are independent: solo does not
    // clear mute.
    screen.device.tap("solo_1");
    screen.device.frame();
    const document::Object& head = screen.model().objects[1];
    EXPECT_TRUE(head.visibility_mute);
    EXPECT_TRUE(head.visibility_solo);
    EXPECT_FALSE(screen.model().objects[0].visibility_mute);
    // A switch that is on adds exactly one decoration, and the button of the other row keeps the
    // baseline.
    EXPECT_EQ(screen.device.get("mute_1").decorations, plain + 1);
    EXPECT_EQ(screen.device.get("solo_1").decorations, plain + 1);
    EXPECT_EQ(screen.device.get("mute_0").decorations, plain);

    // The name in the row is the press target for selecting, and the row's index becomes the
    // active object.
    screen.tap_text("Body");
    EXPECT_EQ(screen.model().active_object, 0u);
}

// Flattens a menu into comparable strings; an entry that is not an action, such as a separator,
// becomes "-".
std::vector<std::string> entry_texts(const std::vector<toolkit::widgets::MenuList::Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) {
        const auto* a = std::get_if<toolkit::widgets::MenuList::Action>(&entry);
        out.push_back(a ? a->text : "-");
    }
    return out;
}

TEST(ObjectRow, TheMenuOffersSetTargetOnlyForAMeshWithFaces) {
    OutlinerScreen screen;
    // Three vertices but no faces, so there is a mesh to count but nothing to make a target from.
    screen.add_object("Points", 3);
    screen.add_object("Box").editmesh.source_mesh = test_support::cube();
    const std::vector<std::string> common_head = {"Rename", "-", "Assign Texture Set", "-", "Merge Into...",
                                                  "Split by Target Components", "Split by Target Visibility", "-"};
    const std::vector<std::string> common_tail = {"Import and Replace Target", "Import and Replace EditMesh", "-",
                                                  "Delete"};
    // Both expected lists share the same head and tail, so the one entry between them is the whole
    // difference allowed.
    std::vector<std::string> without = common_head;
    without.insert(without.end(), common_tail.begin(), common_tail.end());
    std::vector<std::string> with = common_head;
    with.push_back("Set Target from EditMesh");
    with.insert(with.end(), common_tail.begin(), common_tail.end());
    EXPECT_EQ(entry_texts(outliner::object_menu_entries(screen.state(), 0)), without);
    EXPECT_EQ(entry_texts(outliner::object_menu_entries(screen.state(), 1)), with);

    // Menu ids carry the row's index, so deleting through `object_menu_1` removes "Box" and leaves
    // "Points".
    screen.pick("object_menu_1", "Delete");
    EXPECT_EQ(screen.object_names(), std::vector<std::string>{"Points"});
}

TEST(ObjectRow, TheMenuOpensBesideItsButtonAndAPressElsewhereOrEscapeClosesIt) {
    constexpr std::uint32_t kEscape = 41;
    for (bool by_escape : {false, true}) {
        SCOPED_TRACE(by_escape ? "Escape" : "press elsewhere");
        OutlinerScreen screen;
        screen.add_object("Body");
        screen.add_object("Head");
        // Taken before the menu opens, as the place the menu's position is measured from.
        const testing::ElementInfo button = screen.device.get("object_menu_1");
        screen.device.tap("object_menu_1");
        screen.settle();
        ASSERT_TRUE(screen.has_layer("contextual"));
        // `find_text` prefers the topmost layer, so this is the entry in the menu just opened.
        const testing::ElementInfo rename = *screen.find_text("Rename");
        const int menu_x = rename.x(), menu_y = rename.y();
        // Within a menu's reach of the press, not at the window's corner.
        EXPECT_LT(std::abs(menu_y - (button.y() + button.h() / 2)), 40);
        EXPECT_LT(std::abs(menu_x - (button.x() + button.w() / 2)), 300);
        if (by_escape) {
            screen.device.key(kEscape);
        } else {
            // A point away from the menu, so the press lands on none of its entries.
            screen.device.pointer(toolkit::PointerPhase::Down, 640, 790);
            screen.device.pointer(toolkit::PointerPhase::Up, 640, 790);
        }
        screen.settle();
        EXPECT_FALSE(screen.has_layer("contextual"));
        // Closing the menu by either way must not run an entry, so nothing may reach the history.
        EXPECT_TRUE(screen.state().history.undo_steps().empty());
    }
}

TEST(ObjectRow, ImportAndReplaceTakesTheFirstChosenFileAndACancelPostsNothing) {
    OutlinerScreen screen;
    screen.add_object("Body");
    screen.add_object("Head");
    for (const char* entry : {"Import and Replace Target", "Import and Replace EditMesh"}) {
        SCOPED_TRACE(entry);
        // The request is taken straight from the entry's effects and answered by hand, so no file
        // dialog is needed.
        for (const auto& e : outliner::object_menu_entries(screen.state(), 1)) {
            const auto* a = std::get_if<toolkit::widgets::MenuList::Action>(&e);
            if (!a || a->text != entry) continue;
            auto request = open_request_of(*a->effects);
            ASSERT_TRUE(request);
            EXPECT_TRUE(request->extensions.empty());
            // An empty list is how a cancelled dialog answers.
            EXPECT_TRUE(request->on_result({}).empty());
            auto messages = request->on_result({"/scans/a.obj", "/scans/b.obj"});
            ASSERT_EQ(messages.size(), 1u);
            const auto* targeted = dynamic_cast<const actions::TargetedDocumentMessage*>(messages[0].get());
            ASSERT_TRUE(targeted);
            // The message names its targets instead of holding a finished edit: they are looked up
            // in the current model first, and `build` then makes the document message from what
            // was found.
            auto at = actions::find_targets(screen.model(), targeted->targets());
            ASSERT_TRUE(at);
            const actions::DocumentMessage built = targeted->build(*at);
            // The two imports are different alternatives of the payload but share `FilePayload`,
            // so one pointer serves for checking the object and the file of either.
            const actions::FilePayload* file = std::get_if<actions::ImportTargetMesh>(&built.payload);
            if (!file) file = std::get_if<actions::ImportEditMesh>(&built.payload);
            ASSERT_TRUE(file);
            // The menu was built for row 1, so the import must replace the mesh of "Head" and
            // leave "Body" alone.
            EXPECT_EQ(file->object, 1u);
            EXPECT_EQ(*file->file->path(), std::filesystem::path("/scans/a.obj"));
        }
    }
}

TEST(SceneOutliner, ImportMeshImportsEveryChosenFileInOrder) {
    OutlinerScreen screen;
    // Kept in a local because `button`, and the effects read through it, point into this tree.
    const toolkit::Element outliner = outliner::build_scene_outliner(screen.state());
    const toolkit::Element* button = element_with_id(outliner, "Import Mesh");
    ASSERT_TRUE(button);
    auto request = open_request_of(click_of(*button));
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->on_result({}).empty());
    // Unlike the replacing entries, which take one file, this gives one message per file, in the
    // order chosen and whatever the extension.
    auto messages = request->on_result({"/a.obj", "/b.fbx"});
    ASSERT_EQ(messages.size(), 2u);
    std::vector<std::string> paths;
    for (const auto& m : messages) {
        const auto* document_message = dynamic_cast<const actions::DocumentMessage*>(m.get());
        ASSERT_TRUE(document_message);
        paths.push_back(*std::get<actions::ImportSceneFile>(document_message->payload).path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/a.obj", "/b.fbx"}));
}

TEST(TextureSetRow, ResolutionAndBakedLines) {
    struct Case {
        // One number per tile, saying how many of its textures are filled. {3, 1} makes a tile
        // with color, normal and occlusion and a tile with color alone: 2 tiles and 3 + 1 = 4
        // textures.
        std::vector<int> slots_per_tile;
        const char* baked;
    } cases[] = {{{}, "0 baked tiles \u00b7 0 textures"}, {{3, 1}, "2 baked tiles \u00b7 4 textures"}};
    for (const Case& c : cases) {
        document::TextureSet set;
        for (int slots : c.slots_per_tile) {
            document::CpuUdim& udim = set.baked_udims.emplace_back();
            if (slots > 0) udim.color.emplace();
            if (slots > 1) udim.tangent_normal.emplace();
            if (slots > 2) udim.occlusion.emplace();
        }
        EXPECT_EQ(outliner::baked_line({}, set), c.baked);
    }

    OutlinerScreen screen;
    screen.add_texture_set("Skin", 2048, 1024);
    screen.show_texture_sets();
    // The row lists the name, the width before the height, and the baked line, which still shows
    // zeros for a set without tiles.
    EXPECT_EQ(screen.device.texts("texture_sets_list"), "Skin|2048x1024|0 baked tiles \u00b7 0 textures");
    EXPECT_EQ(entry_texts(outliner::texture_set_menu_entries({}, screen.model().texture_sets[0])),
              (std::vector<std::string>{"Rename", "Set Resolution", "Duplicate", "-", "Clear Baked Tiles", "-",
                                        "Delete"}));
}

TEST(TextureSetRow, DuplicateAndDeleteActOnTheirSet) {
    OutlinerScreen screen;
    screen.add_texture_set("Skin");
    screen.add_texture_set("Cloth");
    screen.show_texture_sets();
    screen.pick("texture_set_menu_1", "Duplicate");
    ASSERT_EQ(screen.model().texture_sets.size(), 3u);
    // The copy goes to the end of the list. Only the first five letters are compared, so the copy
    // may carry a suffix.
    EXPECT_EQ(screen.model().texture_sets[2].name.substr(0, 5), "Cloth");
    // Removing set 0 moves the others down, so "Cloth" goes from index 1 to 0 while its copy stays
    // last.
    screen.pick("texture_set_menu_0", "Delete");
    ASSERT_EQ(screen.model().texture_sets.size(), 2u);
    EXPECT_EQ(screen.model().texture_sets[0].name, "Cloth");
}

TEST(TextureSetRow, SetResolutionOpensTheSelectorAtTheSetsSizeAndChangesThatSet) {
    OutlinerScreen screen;
    screen.add_texture_set("Skin");
    screen.add_texture_set("Cloth", 2048, 1024);
    screen.show_texture_sets();
    screen.pick("texture_set_menu_1", "Set Resolution");
    ASSERT_TRUE(screen.has_layer("resolution_selector"));
    // The button's id contains the chosen size, so finding it proves that the selector opened at
    // this set's 2048 x 1024 and not at a default.
    ASSERT_TRUE(screen.device.has("Confirm (2048 x 1024 )"));
    EXPECT_TRUE(screen.shows("8K Square"));
    EXPECT_FALSE(screen.shows("16K Square"));
    // Choosing a size only changes the selector, and with it the id of the confirm button; the set
    // itself changes on the tap that follows.
    screen.tap_text("4K Square");
    screen.device.tap("Confirm (4096 x 4096 )");
    screen.device.frame();
    EXPECT_EQ(screen.model().texture_sets[1].resolution, (std::array<std::int32_t, 2>{4096, 4096}));
    // The other set keeps the helper's default size, so the change went to the row whose menu was
    // used.
    EXPECT_EQ(screen.model().texture_sets[0].resolution, (std::array<std::int32_t, 2>{1024, 1024}));
}

}  // namespace
}  // namespace tv::panels::outliner_test
