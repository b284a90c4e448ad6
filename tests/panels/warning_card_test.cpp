/*
 * Checks which notice card a scene and stage give, which message each action posts, and how a card
 * looks and answers a press. scene_of turns a SceneSetup into a small document::Model, which goes
 * to empty_state_notice or to a single rule's function. posted_payload then reduces an action's
 * effects, be it a message or a file dialog's answer, to one document payload to compare. The last
 * test lays cards out on a panel device and clicks a button.
 */
#include "panels/internal/warning_card.h"

#include <gtest/gtest.h>

#include "actions/document_message.h"
#include "panels/internal/empty_state_notices.h"
#include "panels/internal/texture_set_notices.h"
#include "panels/support/panel_device.h"
#include "support/mesh_builders.h"
#include "toolkit/dialog_requests.h"

namespace tv::panels {
namespace {

using document::Stage;

// Carries a text of the test's own, by which a posted message is recognised; clone keeps that text
// in the copy.
struct CardProbe final : toolkit::Message {
    explicit CardProbe(std::string what) : what(std::move(what)) {}
    std::string what;
    std::unique_ptr<toolkit::Message> clone() const override { return std::make_unique<CardProbe>(what); }
};

std::string card_actions(const NoticeCard& card) {
    std::string out;
    for (const NoticeAction& action : card.actions) out += (out.empty() ? "" : ",") + action.label;
    return out;
}

// The document message the action's effects post, or, for a file dialog,
// the one its answer posts for `chosen`.
const actions::DocumentMessagePayload* posted_payload(const toolkit::Effects& effects,
                                                      std::vector<toolkit::MessagePtr>& keep) {
    // `keep` owns the message and the returned pointer points into it, so a payload lives as long
    // as `keep`, not as long as the effects it came from. Later additions move the owning
    // pointers, not the messages.
    if (!effects.messages.empty()) {
        keep.push_back(effects.messages[0]->clone());
    } else if (!effects.platform_requests.empty()) {
        // The cast is unchecked: when an action has no message, its first platform request must be
        // an OpenFilesRequest.
        const auto& request = *std::static_pointer_cast<toolkit::OpenFilesRequest>(effects.platform_requests[0].shared);
        auto answered = request.on_result({"/tmp/a.obj", "/tmp/b.obj"});
        if (answered.empty()) return nullptr;
        keep.push_back(std::move(answered[0]));
    } else {
        return nullptr;
    }
    auto* message = dynamic_cast<actions::DocumentMessage*>(keep.back().get());
    return message ? &message->payload : nullptr;
}

// A unit square as a single face: the one face size, 4, accounts for all four indices. The result
// is dereferenced without a test, so the arrays have to stay consistent.
target::Target warning_card_target() {
    target::MeshArrays quad;
    quad.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    quad.indices = {0, 1, 2, 3};
    quad.face_sizes = {4};
    return std::move(*target::Target::from_mesh_arrays(std::move(quad)));
}

// One object, active unless told, with the parts a rule looks at.
struct SceneSetup {
    bool target = false;
    bool edit_faces = false;
    bool preview_faces = false;
    int texture_sets = 0;
    bool assigned = false;
    bool no_bake_domains = false;
    // An index into the objects, empty for none. It may point past the single object, which some
    // cases do on purpose.
    std::optional<std::uint64_t> active = 0;
};

document::Model scene_of(const SceneSetup& setup) {
    document::Model model;
    document::Object object;
    if (setup.target) object.target = warning_card_target();
    if (setup.edit_faces) object.editmesh.source_mesh = test_support::grid(1, 1);
    if (setup.preview_faces) object.preview_mesh = test_support::grid(1, 1);
    if (setup.assigned) object.texture_set_index = 0;
    model.objects.push_back(std::move(object));
    model.texture_sets.resize(static_cast<std::size_t>(setup.texture_sets));
    // Needs at least one texture set, since `at(0)` throws on an empty list.
    if (setup.no_bake_domains) {
        document::BakeSettings& bake = model.texture_sets.at(0).bake_settings;
        bake.bake_normal = false;
        bake.bake_color = false;
        bake.bake_occlusion = false;
    }
    model.active_object = setup.active;
    return model;
}

// `ready` gets no card in the retopology and unwrap stages, and the scenes copied from it take
// something away, so a card can be put down to what is missing. `bare` lacks everything at once:
// in the bake stage it gets "No Target Mesh", which shows that this rule comes before those about
// faces and texture sets.
TEST(EmptyStateNotice, TheFirstMatchingRuleMakesTheCard) {
    const SceneSetup ready{.target = true, .edit_faces = true, .preview_faces = true, .texture_sets = 1,
                          .assigned = true};
    struct Case {
        const char* name;
        std::optional<SceneSetup> scene;  // none: no objects
        std::optional<Stage> stage;
        const char* title;  // empty: no card
        const char* actions;
    };
    SceneSetup no_target_with_faces = ready;
    no_target_with_faces.target = false;
    SceneSetup bare{};
    SceneSetup no_active = ready;
    no_active.active = std::nullopt;
    // Index 5 with one object. With index 0 the same scene gets "No Target Mesh", but an index
    // past the end must give no card here.
    SceneSetup active_outside = bare;
    active_outside.active = 5;
    SceneSetup no_preview = ready;
    no_preview.preview_faces = false;
    SceneSetup no_domains = ready;
    no_domains.no_bake_domains = true;
    // The assignment goes together with the sets, or texture_set_index 0 would point at a set that
    // does not exist.
    SceneSetup no_sets = ready;
    no_sets.texture_sets = 0;
    no_sets.assigned = false;
    SceneSetup unassigned = ready;
    unassigned.assigned = false;
    // Index 3 names no object, yet the missing sets must still be reported, as that rule does not
    // depend on one.
    SceneSetup outside_without_sets = no_sets;
    outside_without_sets.active = 3;
    const Case cases[] = {
        {"no objects in any stage", std::nullopt, Stage::Bake, "Empty Scene", "Import Mesh"},
        {"no active object", no_active, Stage::Retopology, "No Active Object", "Open Outliner"},
        {"active index outside the list", active_outside, Stage::Retopology, "", ""},
        {"retopo without target, with faces", no_target_with_faces, Stage::Retopology, "No Target Mesh",
         "Import Target Mesh,Set Target from EditMesh"},
        {"no viewport counts as retopo", bare, std::nullopt, "No Target Mesh", "Import Target Mesh"},
        {"retopo with target", ready, Stage::Retopology, "", ""},
        {"bake without target and faces", bare, Stage::Bake, "No Target Mesh", "Import Target Mesh"},
        {"bake without evaluated faces", no_preview, Stage::Bake, "Nothing to Bake", "Go to Retopo"},
        {"bake with no domain", no_domains, Stage::Bake, "No Bake Domains Enabled", "Open Bake Settings"},
        {"bake without texture sets", no_sets, Stage::Bake, "No Texture Sets", "Create Texture Set"},
        {"unwrap without evaluated faces", no_preview, Stage::Unwrap, "Nothing to Unwrap", "Go to Retopo"},
        {"pack with an unassigned object", unassigned, Stage::Pack, "No Texture Set Assigned",
         "Assign First Texture Set"},
        {"unwrap, index outside, no sets", outside_without_sets, Stage::Unwrap, "No Texture Sets",
         "Create Texture Set"},
        {"unwrap ready", ready, Stage::Unwrap, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const document::Model model = c.scene ? scene_of(*c.scene) : document::Model{};
        const std::optional<NoticeCard> card = empty_state_notice(model, c.stage);
        // An empty title stands for no card; on a mismatch the title of the unexpected card is
        // printed. A failure here ends the whole test, not just this case.
        ASSERT_EQ(card.has_value(), std::string(c.title) != "") << (card ? card->title : "");
        if (!card) continue;
        EXPECT_EQ(card->title, c.title);
        EXPECT_EQ(card_actions(*card), c.actions);
    }
    // The two "No Target Mesh" cards say why in their own stage's words.
    EXPECT_EQ(empty_state_notice(scene_of(bare), Stage::Bake)->body,
              "The active object has no high-poly target mesh to bake from.");
    EXPECT_EQ(empty_state_notice(scene_of(bare), Stage::Retopology)->body,
              "The active object has no target mesh to retopologize over.");
}

TEST(EmptyStateNotice, ActionsPostTheirMessagesForTheActiveObject) {
    SceneSetup setup{.edit_faces = true, .texture_sets = 2, .active = 0};
    document::Model model = scene_of(setup);
    // An empty object goes in front, which moves the one with the edit faces from index 0 to 1. An
    // action that named object 0 regardless of the active one would fail the checks below.
    document::Object second;
    model.objects.insert(model.objects.begin(), std::move(second));
    model.active_object = 1;
    std::vector<toolkit::MessagePtr> keep;

    auto retopo = empty_state_notice(model, Stage::Retopology);
    ASSERT_EQ(retopo->actions.size(), 2u);
    // This action opens a file dialog, so its payload comes from the answer that posted_payload
    // plays, hence "a.obj", the first of the two paths.
    const auto* target = posted_payload(retopo->actions[0].effects, keep);
    ASSERT_TRUE(target && std::holds_alternative<actions::ImportTargetMesh>(*target));
    EXPECT_EQ(std::get<actions::ImportTargetMesh>(*target).object, 1u);
    EXPECT_EQ(std::get<actions::ImportTargetMesh>(*target).file->file_name(), "a.obj");
    const auto* from_edit = posted_payload(retopo->actions[1].effects, keep);
    ASSERT_TRUE(from_edit && std::holds_alternative<actions::SetTargetFromEditMesh>(*from_edit));
    EXPECT_EQ(std::get<actions::SetTargetFromEditMesh>(*from_edit).object, 1u);

    // Asks the one rule directly, so that no other rule can answer first. With two sets and no
    // assignment the action must pick set 0 for object 1.
    auto assign = no_texture_set_assigned_notice(model);
    const auto* assigned = posted_payload(assign->actions.at(0).effects, keep);
    ASSERT_TRUE(assigned && std::holds_alternative<actions::AssignTextureSetToObject>(*assigned));
    EXPECT_EQ(std::get<actions::AssignTextureSetToObject>(*assigned),
              (actions::AssignTextureSetToObject{.texture_set = 0, .object = 1}));

    // The argument is the number of texture sets: 0 gives the card, 1 gives none. The card is a
    // temporary, gone after this statement, but the payload points into the clone in `keep`.
    const auto* created = posted_payload(no_texture_sets_notice(0)->actions.at(0).effects, keep);
    ASSERT_TRUE(created && std::holds_alternative<actions::CreateTextureSet>(*created));
    EXPECT_EQ(std::get<actions::CreateTextureSet>(*created),
              (actions::CreateTextureSet{.name = "Default", .resolution = {1024, 1024}}));
    EXPECT_FALSE(no_texture_sets_notice(1).has_value());

    // A preview mesh that exists but has no faces counts as nothing to bake. The target is set as
    // well, or "No Target Mesh" would come first.
    model.objects[1].preview_mesh = editmesh::Mesh{};
    model.objects[1].target = warning_card_target();
    const auto* retopo_stage = posted_payload(empty_state_notice(model, Stage::Bake)->actions.at(0).effects, keep);
    ASSERT_TRUE(retopo_stage && std::holds_alternative<actions::ShowStage>(*retopo_stage));
    EXPECT_EQ(std::get<actions::ShowStage>(*retopo_stage).value, document::stage_byte(Stage::Retopology));

    // The inspector actions open the outliner (Scene) and the EditMesh
    // inspector.
    model.active_object = std::nullopt;
    const auto* outliner = posted_payload(empty_state_notice(model, Stage::Bake)->actions.at(0).effects, keep);
    ASSERT_TRUE(outliner && std::holds_alternative<actions::ToggleDisplayChoice>(*outliner));
    EXPECT_EQ(std::get<actions::ToggleDisplayChoice>(*outliner).value, 2);

    // `scene` has to stay alive for the reference below, as its effects own the request. on_result
    // is called by hand because posted_payload keeps only the first message, and here each of the
    // two paths has to give one.
    auto scene = empty_state_notice(document::Model{}, Stage::Retopology);
    const auto& request =
        *std::static_pointer_cast<toolkit::OpenFilesRequest>(scene->actions.at(0).effects.platform_requests.at(0).shared);
    EXPECT_TRUE(request.multiple);
    EXPECT_EQ(request.on_result({"/tmp/a.obj", "/tmp/b.fbx"}).size(), 2u);
}

TEST(WarningCard, ShowsFirstLinesAndOneButtonPerActionAndIsKeyedByItsTitle) {
    testing::PanelDevice device;
    device.open_elements("cards", [](appstate::AppState&) {
        std::vector<toolkit::Element> cards;
        // Two lines of body and no action: the texts must end after "First line", with neither the
        // second line nor a button label.
        cards.push_back(build_warning_card(NoticeCard::make("Quiet", "First line\nsecond line")));
        cards.push_back(build_warning_card(NoticeCard::make("Loud", "Body").with_action(
            toolkit::Effects::message(std::make_unique<CardProbe>("pressed")), "Act")));
        auto column = toolkit::Element::container(toolkit::ContainerKind::Column);
        for (auto& card : cards) column.children.push_back(std::move(card));
        std::vector<toolkit::Element> out;
        out.push_back(std::move(column));
        return out;
    });
    EXPECT_EQ(device.texts("Quiet"), "Quiet|First line");
    EXPECT_EQ(device.texts("Loud"), "Loud|Body|Act");
    EXPECT_EQ(device.get("Quiet").id, toolkit::element_id("Quiet"));

    const auto loud = device.subtree("Loud");
    // Finds the button by its text; pointer down and up at the centre of that element make one
    // press, which must post the probe exactly once.
    const auto act = std::find_if(loud.begin(), loud.end(), [](const auto& e) { return e.text == "Act"; });
    ASSERT_NE(act, loud.end());
    device.pointer(toolkit::PointerPhase::Down, act->x() + act->w() / 2.0F, act->y() + act->h() / 2.0F);
    device.pointer(toolkit::PointerPhase::Up, act->x() + act->w() / 2.0F, act->y() + act->h() / 2.0F);
    device.frame();
    const auto probes = device.posted_of<CardProbe>();
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0]->what, "pressed");
}

}  // namespace
}  // namespace tv::panels
