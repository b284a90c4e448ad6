// The tool interaction path end to end: pointer and tool input through the
// dispatcher to fake tools, their answers acted on, and the per-stage tool
// choice requests.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "action_fixture.h"
#include "actions/internal/tool_actions.h"
#include "appstate/silent_inference_channel.h"
#include "document/history/recorders.h"
#include "document/inference_prediction.h"
#include "document/update/fill_preview.h"
#include "document/update/camera_math.h"
#include "inference/requests/inference_requests.h"
#include "support/mesh_builders.h"
#include "target/target.h"
#include "tools/tool.h"
#include "tools/tool_context.h"
#include "tools/tool_kinds.h"
#include "tools/tool_names.h"

namespace tv::actions::test {
namespace {

using namespace std::chrono_literals;
using tools::PointerEvent;
using tools::ToolContext;
using tools::ToolResponse;
using tools::ToolStage;

// What a fake tool does with one pointer event; the default goes on.
using Script = std::function<ToolResponse(document::Model&, const PointerEvent&)>;

// A tool that writes every call into a shared log ("<name>:<phase>") and
// answers by its script.
class FakeTool : public tools::Tool {
public:
    // The log is held by reference and belongs to the test fixture. An interaction still open when
    // a test ends lives in the inherited state and can outlast the log, so the destructor must not
    // write to it.
    FakeTool(std::string name, std::vector<std::string>& log, Script script = {})
        : name_(std::move(name)), log_(log), script_(std::move(script)) {}

    std::optional<std::uint32_t> hint;
    // These two flags are what the inference questions below return. They can be changed through
    // the reference install() returns, before the press that reads them.
    bool cancels_inference = true;
    bool resets_inference = true;
    // Kept apart from the script and public, so a test can set or swap it while the interaction
    // already owns the tool.
    std::function<ToolResponse()> on_event;

    // The hint is handed out once: the exchange leaves nullopt behind, so a second question gets
    // no hint.
    std::optional<std::uint32_t> sample_hint() override { return std::exchange(hint, std::nullopt); }
    ToolResponse handle_pointer(ToolContext&, document::Model& model, const PointerEvent& event) override {
        // The call is logged before the script runs, so the log keeps the order of the calls even
        // when the script's answer closes the interaction or brings in a successor.
        log_.push_back(name_ + ":" + std::to_string(event.phase));
        return script_ ? script_(model, event) : ToolResponse::go_on();
    }
    ToolResponse handle_event(ToolContext&, document::Model&, const tools::ToolEvent&) override {
        log_.push_back(name_ + ":event");
        return on_event ? on_event() : ToolResponse::go_on();
    }
    bool wants_inference_cancel() const override { return cancels_inference; }
    bool resets_inference_on_commit() const override { return resets_inference; }

private:
    std::string name_;
    std::vector<std::string>& log_;
    Script script_;
};

// The change a fake tool makes when it commits: the first vertex moves, with
// the step that restores it.
std::unique_ptr<document::Recorder> move_first_vertex(document::Model& model, const std::string& step) {
    auto recorder = std::make_unique<document::EditMeshRecorder>(
        document::HistoryEntry(step, document::SnapshotStore::process_store()));
    // The mesh is stored before the vertex moves. The other way round, the step would hold the
    // moved vertex and undo would restore nothing.
    EXPECT_TRUE(recorder->store_edit_mesh(model.objects, 0).has_value());
    model.objects[0].editmesh.source_mesh.vdata.positions[0].x += 1.0f;
    return recorder;
}

ToolResponse commit(document::Model& model, const std::string& step) {
    return ToolResponse::finish(move_first_vertex(model, step));
}

// The defaults put the pointer at a fixed place in viewport 0. Most tests vary only the phase,
// because the fake tools do not look at the position.
ToolPointerInput pointer(std::uint8_t phase, std::uint64_t viewport = 0, float x = 10, float y = 20) {
    return ToolPointerInput{viewport, ViewportPointer{.x = x, .y = y, .phase = phase}};
}
constexpr std::uint8_t kPress = 0, kMove = 1, kRelease = 3;

// Sets up one object with a small grid mesh and replaces two hooks of the tool selection, the
// clock and the tool factory. Time then moves only when a test moves it, and a press gets the fake
// tool that install() put ready.
class ToolInteractionTest : public ActionFixture {
protected:
    ToolInteractionTest() {
        state->model.texture_sets.emplace_back();
        document::Object object;
        object.name = "Object";
        object.editmesh.source_mesh = test_support::grid(2, 1);
        state->model.objects.push_back(std::move(object));
        state->model.active_object = 0;
        auto& selection = state->tool_selection;
        selection.now = [this] { return now; };
        // Each request is noted in built, even when no tool comes out of it. A null answer stands
        // for a stage that lacks the tool. The move empties next_tool, so one install() serves one
        // interaction and a further press finds nothing until install() runs again.
        selection.make_tool = [this](ToolStage stage, std::uint8_t tool) -> std::unique_ptr<tools::Tool> {
            built.emplace_back(stage, tool);
            if (!next_tool) return nullptr;
            return std::move(next_tool);
        };
    }

    // The returned reference stays valid when the tool passes to the interaction, since only the
    // owning pointer moves. It dangles once the tool is replaced or the interaction closes, so
    // tests change the tool's fields before that.
    FakeTool& install(Script script = {}) {
        auto tool = std::make_unique<FakeTool>("tool", log, std::move(script));
        FakeTool& ref = *tool;
        next_tool = std::move(tool);
        return ref;
    }

    // Sends a pointer event `after` the previous one.
    void send_pointer(std::uint8_t phase, std::chrono::nanoseconds after = 20ms, std::uint64_t viewport = 0) {
        // The clock moves before the event is sent, so `after` is the gap the handler sees. The
        // default 20 ms is long enough for a move to be delivered at once, while a gap of 10 ms
        // gets it held back.
        now += after;
        send(pointer(phase, viewport));
    }

    bool interaction_open() const { return state->active_tool != nullptr; }

    std::chrono::steady_clock::time_point now{100s};
    std::vector<std::string> log;
    std::vector<std::pair<ToolStage, std::uint8_t>> built;
    std::unique_ptr<tools::Tool> next_tool;
};

// --- Pointer input ---------------------------------------------------------------

TEST_F(ToolInteractionTest, APressOpensAnInteractionAndItsFinishIsOneUndoableStep) {
    install([](document::Model& model, const PointerEvent& e) {
        // The change is made on the release, so the press and the moves leave the document
        // untouched and the whole drag yields one step.
        return e.phase == 3 ? commit(model, "Fake Edit") : ToolResponse::go_on();
    });
    // The derived mesh data is current before the tool starts, as in a
    // running application.
    state->update_object_meshes();
    const auto before = saved_bytes();
    send_pointer(kPress);
    ASSERT_TRUE(interaction_open());
    // Opening builds the view cache for the viewport, and closing must drop it, as checked further
    // down. A cache kept longer could describe a mesh the tool has since changed.
    EXPECT_NE(state->viewports[0].view_cache, nullptr);
    EXPECT_EQ(state->active_tool->phase, ToolContext::Phase::Receiving);
    EXPECT_EQ(state->active_tool->options.size(), 26u);

    send_pointer(kMove);
    send_pointer(kMove, 10ms);  // too soon after the last move: held back
    send_pointer(kMove, 1ms);   // held back in its place
    send_pointer(kRelease, 1ms);
    // Three moves were sent but the log shows two. The first came 20 ms after the press and was
    // delivered, the second was held back, and the third took its place and was delivered ahead of
    // the release.
    EXPECT_EQ(log, (std::vector<std::string>{"tool:0", "tool:1", "tool:1", "tool:3"}))
        << "the last move held back comes before the release";
    EXPECT_FALSE(interaction_open());
    EXPECT_EQ(state->viewports[0].view_cache, nullptr) << "closing drops the view caches";

    ASSERT_EQ(undo_count(), 1u);
    EXPECT_EQ(last_step(), "Fake Edit");
    const auto after = saved_bytes();
    EXPECT_NE(after, before);
    ASSERT_TRUE(undo());
    // Comparing the whole saved document shows that the step covers everything the edit changed,
    // not just the moved vertex.
    EXPECT_EQ(saved_bytes(), before);
    ASSERT_TRUE(redo());
    EXPECT_EQ(saved_bytes(), after);
}

// A new interaction knows what lies under the pointer: the face the view
// ray meets, its edge nearest the pointer and the UV there. The camera looks
// straight down at (0.5, 0.2) of face 0, whose UVs are its x and y.
TEST_F(ToolInteractionTest, ANewInteractionFindsTheElementUnderThePointer) {
    auto& mesh = state->model.objects[0].editmesh.source_mesh;
    for (editmesh::HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
        // A half-edge's stored vertex is the one it points to, so each UV is taken from the
        // position at the half-edge's end.
        const auto& p = mesh.vdata.positions[mesh.topology.hcon[h].vertex];
        mesh.hdata.uvs[h] = {p.x, p.y};
    }
    // The lookup works on the displayed mesh, which is derived from the source mesh. Without this
    // update it would not have the UVs written above.
    state->update_object_meshes();
    auto& viewport = state->viewports[0];
    viewport.width = 200;
    viewport.height = 100;
    viewport.frame_camera.position = {0.5f, 0.2f, 5.0f};
    const base::Vec2 centre{100.0f, 50.0f};
    // The element must come out the same with and without a view cache, so the same checks run for
    // both.
    for (bool use_view_cache : {false, true}) {
        SCOPED_TRACE(use_view_cache);
        install();
        // The context is built directly, without a press, so it can be inspected before a tool
        // answers. It still takes a tool from the factory, which is why install() runs in each
        // pass.
        auto context = internal::build_tool_context(*state, {ToolStage::Retopology, 0}, 0, use_view_cache, centre);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->status, 1);
        const tools::HoveredElement& hovered = context->hovered;
        ASSERT_TRUE(hovered.found);
        EXPECT_EQ(hovered.object, 0u);
        EXPECT_EQ(hovered.face, 0u);
        // The edge from (0, 0) to (1, 0) of the displayed mesh.
        const editmesh::Mesh& shown = state->model.objects[0].preview_mesh;
        const auto& edge = shown.topology.hcon[hovered.edge];
        // A half-edge does not store its start, so the start is read as the end of the half-edge
        // before it. Checking both ends also fixes the direction, from (0, 0) to (1, 0).
        const auto& from = shown.vdata.positions[shown.topology.hcon[edge.prev].vertex];
        const auto& to = shown.vdata.positions[edge.vertex];
        EXPECT_EQ(from, (base::Vec3{0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(to, (base::Vec3{1.0f, 0.0f, 0.0f}));
        // The UV is the grid point under the pointer's ray (near (0.5, 0.2)).
        const document::Ray ray = document::pixel_ray(viewport.frame_camera, 200, 100, centre.x, centre.y);
        // Where the ray meets the plane z = 0, in which the grid lies. With the camera at height 5
        // looking down, the ray's z falls by about 1 per unit of length, so the factor is about 5
        // and the point is near (0.5, 0.2).
        const base::Vec3 under = ray.origin + ray.direction * (-ray.origin.z / ray.direction.z);
        ASSERT_TRUE(hovered.uv);
        EXPECT_NEAR(hovered.uv->x, under.x, 1e-4f);
        EXPECT_NEAR(hovered.uv->y, under.y, 1e-4f);
        // The tolerance is wider here than above: the UV has to agree closely with the ray, but
        // the ray through this pixel need not hit (0.5, 0.2) exactly.
        EXPECT_NEAR(under.x, 0.5f, 0.05f);
        EXPECT_NEAR(under.y, 0.2f, 0.05f);
        // Dropped after each pass so that no cache made for this camera carries over to the next
        // build, in particular the one below, where the camera is turned.
        viewport.view_cache.reset();
    }
    viewport.frame_camera.forward = {0.0f, 0.0f, 1.0f};  // looking away from the grid
    install();
    auto context = internal::build_tool_context(*state, {ToolStage::Retopology, 0}, 0, false, centre);
    ASSERT_NE(context, nullptr);
    // Missing the mesh is not a failure to build: the context still exists, with status 0 and no
    // element found, so a tool can start over empty space.
    EXPECT_EQ(context->status, 0);
    EXPECT_FALSE(context->hovered.found);
}

TEST_F(ToolInteractionTest, AFinishWithoutStepClosesAndPushesNothing) {
    // A finish that carries no recorder is a valid end, for a tool that changed nothing. The
    // interaction closes as usual and the history stays empty.
    install([](document::Model&, const PointerEvent&) { return ToolResponse::finish(); });
    send_pointer(kPress);
    EXPECT_FALSE(interaction_open());
    EXPECT_EQ(state->viewports[0].view_cache, nullptr);
    EXPECT_EQ(undo_count(), 0u);
}

TEST_F(ToolInteractionTest, OnlyAPressWithAToolAnActiveObjectAndAViewportOpensAnInteraction) {
    const struct {
        const char* name;
        std::function<void()> prepare;
        ToolPointerInput event;
    } rows[] = {
        {"a move", [this] { install(); }, pointer(kMove)},
        {"a release", [this] { install(); }, pointer(kRelease)},
        {"a stage without that tool", [] {}, pointer(kPress)},
        {"no active object",
         [this] {
             install();
             state->model.active_object.reset();
         },
         pointer(kPress)},
        {"a third viewport", [this] { install(); }, pointer(kPress, 2)},
        {"camera navigation",
         [this] {
             install();
             state->camera_controls[0].held_navigation_key = view::NavigationKey{};
         },
         pointer(kPress)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A row may clear the active object or start navigation, so both are put back first.
        // Otherwise a later row could be refused for an earlier row's reason.
        state->model.active_object = 0;
        state->camera_controls[0].held_navigation_key.reset();
        row.prepare();
        // A full second passes, so an event cannot be ignored merely for following the previous
        // one too closely.
        now += 1s;
        send(row.event);
        EXPECT_FALSE(interaction_open());
        // An empty log shows that no tool was called at all, which a closed interaction alone
        // would not, since a tool might have opened and finished at once.
        EXPECT_TRUE(log.empty());
        // The rows leave their installed tool unused. It has to go, because the row for a stage
        // without that tool installs nothing and relies on the factory returning null.
        next_tool.reset();
    }
}

TEST_F(ToolInteractionTest, DuringNavigationOnlyTheReleaseReachesAnOpenInteraction) {
    install();
    send_pointer(kPress);
    // Navigation starts after the press, so the interaction is already open. Its move is
    // swallowed, but the release must still arrive or the tool would never learn that the drag
    // ended.
    state->camera_controls[0].held_navigation_key = view::NavigationKey{};
    send_pointer(kMove);
    send_pointer(kRelease);
    EXPECT_EQ(log, (std::vector<std::string>{"tool:0", "tool:3"}));
}

TEST_F(ToolInteractionTest, TheToolOfTheActiveViewportsStageServesThePress) {
    send(SelectStageTool{{2, 6}});  // Pack: viewport 1 shows the UV view
    send(SelectStageTool{{1, 4}});  // Unwrap: viewport 0 shows the 3D view
    install();
    // This move opens nothing, but it makes viewport 1 the active one. The press then takes its
    // stage from there: Pack with tool 6, not the Unwrap tool 4 that was chosen last.
    send_pointer(kMove, 20ms, 1);  // the pointer enters viewport 1 first
    send_pointer(kPress, 20ms, 1);
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0], (std::pair<ToolStage, std::uint8_t>{ToolStage::Pack, 6}));
}

// A tool that hands over on a press: the successor gets the same press, and
// what it answers to it counts.
TEST_F(ToolInteractionTest, AReplacementReceivesThePressAndItsFinishIsKept) {
    install([this](document::Model&, const PointerEvent&) {
        // The first tool only hands over and changes nothing itself, so the single step checked
        // below can come only from the successor's answer to the same press.
        return ToolResponse::replace(
            std::make_unique<FakeTool>("successor", log, [](document::Model& model, const PointerEvent&) {
                return commit(model, "Successor");
            }));
    });
    const auto before = saved_bytes();
    send_pointer(kPress);
    EXPECT_EQ(log, (std::vector<std::string>{"tool:0", "successor:0"}));
    EXPECT_FALSE(interaction_open()) << "the successor finished";
    ASSERT_EQ(undo_count(), 1u) << "the successor's change has its step";
    EXPECT_EQ(last_step(), "Successor");
    ASSERT_TRUE(undo());
    EXPECT_EQ(saved_bytes(), before);
}

TEST_F(ToolInteractionTest, AReplacementThatGoesOnKeepsTheInteraction) {
    install([this](document::Model&, const PointerEvent&) {
        return ToolResponse::replace(std::make_unique<FakeTool>("successor", log));
    });
    send_pointer(kPress);
    send_pointer(kMove);
    EXPECT_TRUE(interaction_open());
    // The successor sees the press again and then the move, while the first tool is not called
    // after handing over.
    EXPECT_EQ(log, (std::vector<std::string>{"tool:0", "successor:0", "successor:1"}));
}

TEST_F(ToolInteractionTest, InferenceIsCancelledOnOpenAndMadeStaleOnFinishAsTheToolAsks) {
    for (const bool asks : {true, false}) {
        SCOPED_TRACE(asks);
        FakeTool& tool = install([](document::Model& model, const PointerEvent& e) {
            return e.phase == 3 ? commit(model, "Fake Edit") : ToolResponse::go_on();
        });
        tool.cancels_inference = asks;
        tool.resets_inference = asks;
        appstate::test::SilentInferenceChannel channel;
        // The request gets no answer, so it stays in flight until something cancels it. That makes
        // the effect of the press visible.
        appstate::test::send_unanswered_request(*state, channel);
        ASSERT_TRUE(state->document_side.inference.in_flight());
        auto& inference = state->model.objects[0].inference;

        send_pointer(kPress);
        // The press cancels the running request exactly when the tool asks for it.
        EXPECT_EQ(state->document_side.inference.in_flight(), !asks);
        const std::uint64_t generation = inference.generation;
        // Cleared after the press, so a mark found after the release comes from the commit. The
        // generation is read at the same point for the same reason.
        inference.result_changed = 0;
        send_pointer(kRelease);
        EXPECT_EQ(inference.generation, generation + (asks ? 1 : 0));
        EXPECT_EQ(inference.result_changed, asks ? 1 : 0);
    }
}

// A commit renews the learned prediction (a new generation, a new request)
// only when it changed something the prediction is made from; one that
// placed a build point or changed nothing keeps it and asks for nothing.
TEST_F(ToolInteractionTest, ACommitRenewsThePredictionOnlyWhenItChangedItsInputs) {
    using Edit = std::function<void(document::Object&)>;
    // The array cases show that a write mark is enough: note_change() and make_mutable() count as
    // changes although no value differs. The first two cases still commit a step, so a commit by
    // itself is no reason to renew.
    const struct {
        const char* name;
        Edit edit;
        bool renews;
    } cases[] = {
        {"nothing", [](document::Object&) {}, false},
        {"a build point", [](document::Object& o) { o.editmesh.build_points.push_back({0.5f, 0.5f, 0.0f}); }, false},
        {"a vertex moved", [](document::Object& o) { o.editmesh.source_mesh.vdata.positions[1].y += 0.25f; }, true},
        {"an array written", [](document::Object& o) { o.editmesh.source_mesh.note_change(); }, true},
        {"a guide", [](document::Object& o) { o.inference_guides.push_back({{{{0, 0, 0}}, {{1, 0, 0}}}}); }, true},
        {"symmetry", [](document::Object& o) { o.editmesh.symmetry.axis_enabled[0] = true; }, true},
        {"a target array", [](document::Object& o) { o.target->pieces()->front().positions.make_mutable(); }, true},
        {"the target", [](document::Object& o) { o.target.reset(); }, true},
    };
    auto owned = std::make_unique<appstate::test::SilentInferenceChannel>();
    // The state takes ownership of the channel, and this reference stays behind to count the
    // requests that were sent.
    const appstate::test::SilentInferenceChannel& channel = *owned;
    state->document_side.inference_channel = std::move(owned);
    document::Object& object = state->model.objects[0];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The target is made new for each case, because one case writes to it and the last one
        // removes it.
        object.target = target::Target{.data = target::TargetMeshPieces(1)};
        state->update_object_meshes();
        // A prediction is ready and nothing is in flight.
        run_frame();
        // The frame before may have sent a request of its own. It is cancelled here, and the
        // counts are read afterwards, so that what is measured below belongs to the commit alone.
        state->document_side.inference.cancel_in_flight();
        inference::requests::set_prediction(
            object, document::InferencePrediction{document::InferenceKind::Fill,
                                                  std::make_shared<const document::InferencePreview>()});
        const std::size_t sent = channel.requests.size();
        const std::uint64_t generation = object.inference.generation;
        install([&c](document::Model& model, const PointerEvent& e) {
            if (e.phase != kRelease) return ToolResponse::go_on();
            auto recorder = std::make_unique<document::EditMeshRecorder>(
                document::HistoryEntry("Edit", document::SnapshotStore::process_store()));
            // The mesh is stored in every case, even when the edit does nothing, so the cases
            // differ in the edit and not in how they finish.
            EXPECT_TRUE(recorder->store_edit_mesh(model.objects, 0).has_value());
            c.edit(model.objects[0]);
            return ToolResponse::finish(std::move(recorder));
        });
        send_pointer(kPress);
        send_pointer(kRelease);
        // The request goes out with the frame, not with the commit, so it can be counted only
        // after this call.
        run_frame();
        EXPECT_EQ(object.inference.generation != generation, c.renews);
        EXPECT_EQ(inference::requests::stored_prediction_kind(object) == document::InferenceKind::Fill, !c.renews);
        EXPECT_EQ(channel.requests.size() - sent, c.renews ? 1u : 0u);
    }
}

TEST_F(ToolInteractionTest, ASampleHintIsClampedAndStored) {
    const struct {
        std::uint32_t hint;
        std::uint32_t stored;
    } rows[] = {{1, 3}, {200, 64}, {12, 12}};
    // A hint is held between 3 and 64: 1 is raised to 3, 200 is cut to 64, and 12 passes
    // unchanged.
    for (const auto& row : rows) {
        FakeTool& tool = install();
        tool.hint = row.hint;
        send_pointer(kPress);
        ASSERT_TRUE(interaction_open());
        EXPECT_EQ(state->tool_settings.polycontour_vertex_count.value, row.stored);
        // The opened interaction sees the new count too, so the hint has to be stored before the
        // options are copied from the settings.
        EXPECT_EQ(std::get<std::uint32_t>(
                      state->active_tool->options[tools::slot_index(tools::ToolOptionSlot::VertexCount)].value),
                  row.stored);
        // Closed by hand, since the tool never finishes. A press during an open interaction would
        // go to the old tool and not read the next hint.
        state->active_tool.reset();
    }
}

// Every named option slot holds the tool setting of its name, with that
// setting's type, as the interaction saw it when it opened.
TEST_F(ToolInteractionTest, EachOptionSlotHoldsTheSettingOfItsName) {
    using tools::ToolOptionSlot;
    appstate::ToolSettings& settings = state->tool_settings;
    // The numbers differ within each type, so two slots mixed up by mistake would show. All
    // settings are written before the press, because the slots are filled when the interaction
    // opens.
    settings.brush_radius.value = 0.3f;
    settings.brush_strength.value = 0.7f;
    settings.seam_inference_threshold.value = 0.6f;
    settings.polyextend_custom_count.value = 9;
    settings.polycontour_vertex_count.value = 11;
    settings.face_selection_mode.value = 2;
    settings.edge_selection_mode.value = 3;
    settings.vertex_selection_mode.value = 4;
    settings.island_selection_mode.value = 5;
    settings.uv_vertex_selection_mode.value = 6;
    settings.polybuild_mode.value = 7;
    settings.polyloop_mode.value = 8;
    settings.uv_seam_cut_count.value = 9;
    settings.polyextend_boundary_scope.value = 10;
    settings.brush_use_selection.value = true;
    settings.polybuild_topology.value = 12;
    settings.polyextend_auto_subdiv.value = true;
    settings.selection_accumulate.value = true;
    settings.uv_transform_element.value = 13;
    settings.symm_transform_gizmo_mode.value = 14;
    settings.symm_transform_use_precise.value = true;
    settings.polybuild_merge_on_drop.value = false;
    install();
    send_pointer(kPress);
    ASSERT_TRUE(interaction_open());
    const ToolContext& context = *state->active_tool;
    ASSERT_EQ(context.options.size(), tools::kToolOptionSlotCount);

    // Comparing variants compares the held type as well as the value. The 9 for PolyExtendCount is
    // 32 bits wide and the 9 for UvSeamCutCount 8 bits, so they do not count as equal.
    const struct {
        ToolOptionSlot slot;
        std::variant<std::uint8_t, std::uint32_t, float, bool> value;
    } rows[] = {
        {ToolOptionSlot::BrushRadius, 0.3f},
        {ToolOptionSlot::BrushStrength, 0.7f},
        {ToolOptionSlot::SeamInferenceThreshold, 0.6f},
        {ToolOptionSlot::PolyExtendCount, std::uint32_t{9}},
        {ToolOptionSlot::VertexCount, std::uint32_t{11}},
        {ToolOptionSlot::FaceSelectionMode, std::uint8_t{2}},
        {ToolOptionSlot::EdgeSelectionMode, std::uint8_t{3}},
        {ToolOptionSlot::VertexSelectionMode, std::uint8_t{4}},
        {ToolOptionSlot::IslandSelectionMode, std::uint8_t{5}},
        {ToolOptionSlot::UvVertexSelectionMode, std::uint8_t{6}},
        {ToolOptionSlot::PolyBuildMode, std::uint8_t{7}},
        {ToolOptionSlot::PolyLoopMode, std::uint8_t{8}},
        {ToolOptionSlot::UvSeamCutCount, std::uint8_t{9}},
        {ToolOptionSlot::PolyExtendScope, std::uint8_t{10}},
        {ToolOptionSlot::BrushUseSelection, true},
        {ToolOptionSlot::PolyBuildTopology, std::uint8_t{12}},
        {ToolOptionSlot::PolyExtendAutoSubdiv, true},
        {ToolOptionSlot::SelectionAccumulate, true},
        {ToolOptionSlot::UvTransformElement, std::uint8_t{13}},
        {ToolOptionSlot::SymmetryGizmoMode, std::uint8_t{14}},
        {ToolOptionSlot::SymmetryPrecise, true},
        {ToolOptionSlot::PolyBuildMerge, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(tools::slot_index(row.slot));
        EXPECT_EQ(context.options[tools::slot_index(row.slot)].value, row.value);
    }
    EXPECT_EQ(context.brush_radius(), 0.3f);
}

// --- Tool input -----------------------------------------------------------------

TEST_F(ToolInteractionTest, ToolInputReachesOnlyAnOpenInteraction) {
    FakeTool& tool = install();
    send(ToolEventInput{});
    EXPECT_TRUE(log.empty());

    send_pointer(kPress);
    // Set through the reference while the interaction owns the tool. The reference is not used
    // after this event, because the replacement destroys the tool.
    tool.on_event = [this] { return ToolResponse::replace(std::make_unique<FakeTool>("successor", log)); };
    send(ToolEventInput{});
    // This differs from a replacement on a press, where the successor gets the same press at once.
    // Here it first hears of the next input.
    EXPECT_EQ(log, (std::vector<std::string>{"tool:0", "tool:event"})) << "a replacement is not called";
    ASSERT_TRUE(interaction_open());

    // The successor commits on a key.
    auto successor = std::make_unique<FakeTool>("successor", log);
    const std::uint64_t generation = state->model.objects[0].inference.generation;
    successor->on_event = [this] { return commit(state->model, "Key Edit"); };
    // A tool is put straight into the open interaction, which skips the factory and leaves the
    // rest of the context as it was.
    state->active_tool->tool = std::move(successor);
    send(ToolEventInput{});
    EXPECT_FALSE(interaction_open());
    EXPECT_EQ(last_step(), "Key Edit");
    // The fake tool asks for a reset on commit and a vertex did move, yet the generation stays. A
    // finish on a pointer event with the same answers would raise it.
    EXPECT_EQ(state->model.objects[0].inference.generation, generation) << "tool input leaves inference alone";
}

// --- Stage and tool requests ------------------------------------------------------

TEST_F(ToolInteractionTest, StageRequestsSwitchBothViewportsAndChooseTools) {
    auto& selection = state->tool_selection;
    // The pair is stage, then tool. An override moves both viewports to the stage's views, just as
    // choosing a tool does.
    send(BeginToolOverride{{2, 9}});
    EXPECT_EQ(state->viewports[0].stage, 1) << "a pack tool works in the UV view";
    EXPECT_EQ(state->viewports[1].stage, 0);
    EXPECT_EQ(selection.override_stage, 2);
    EXPECT_EQ(state->document_side.panels.panel_choice, 255);

    send(SelectStageTool{{3, 5}});
    EXPECT_EQ(state->viewports[0].stage, 4);
    // Choosing a tool also ends the override that was running, so the two cannot compete for the
    // stage.
    EXPECT_EQ(selection.override_stage, tools::kNoOverride);
    EXPECT_EQ(selection.chosen[3], 5);

    send(BeginToolOverride{{0, 7}});
    EXPECT_EQ(state->viewports[0].stage, 2);
    send(EndToolOverride{});
    EXPECT_EQ(selection.override_stage, tools::kNoOverride);
    // The borrowed tool 7 leaves no trace: stage 0 still has the tool it had before the override.
    EXPECT_EQ(selection.chosen[0], 0) << "an override chooses nothing";
}

TEST_F(ToolInteractionTest, AShortToolButtonPressChoosesALongOneOnlyBorrows) {
    const struct {
        const char* name;
        std::chrono::milliseconds held;
        DocumentMessage end;
        std::uint8_t chosen;
    } rows[] = {
        {"click", 200ms, EndToolPressInStage{{1, 5}}, 5},
        {"hold", 400ms, EndToolPressInStage{{1, 5}}, 0},
        {"another tool", 100ms, EndToolPressInStage{{1, 4}}, 0},
        {"another stage", 100ms, EndToolPressInStage{{2, 5}}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The click row leaves 5 behind, so the choice is set back to 0 before each row.
        state->tool_selection.chosen[1] = 0;
        // An override is running when the press begins, to show that the press replaces it and
        // does not run alongside it.
        send(BeginToolOverride{{1, 3}});
        send(BeginToolPress{{1, 5}});
        EXPECT_EQ(state->tool_selection.override_stage, tools::kNoOverride);
        now += row.held;
        send(row.end);
        EXPECT_EQ(state->tool_selection.chosen[1], row.chosen);
        // The press is cleared whatever the outcome. One left over could pair with a later release
        // and choose a tool by accident.
        EXPECT_FALSE(state->tool_selection.press.has_value());
    }
}

TEST_F(ToolInteractionTest, APressInTheActiveStageUsesTheActiveViewportsStage) {
    send(SelectStageTool{{0, 0}});  // retopology in both viewports
    // The message names a tool but no stage. The stage is looked up when the press begins and kept
    // with it.
    send(BeginToolPressInActiveStage{8});
    ASSERT_TRUE(state->tool_selection.press.has_value());
    EXPECT_EQ(state->tool_selection.press->stage, ToolStage::Retopology);
    now += 50ms;
    send(EndToolPressInActiveStage{8});
    EXPECT_EQ(state->tool_selection.chosen[0], 8);
}

TEST_F(ToolInteractionTest, AHeldToolKeyOrButtonIsTimedByWhenItWentDownAndUp) {
    // The inputs' own times decide; the handling clock may run far ahead, as
    // when a long frame lies between reading the press and the release.
    const struct {
        const char* name;
        double down, up;
        std::uint8_t chosen;
    } rows[] = {
        {"tap read after a long frame", 100.0, 100.05, 8},
        {"hold", 100.0, 100.5, 0},
    };
    for (const bool key : {true, false}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(key ? "key: " : "toolbar button: ") + row.name);
            state->tool_selection.chosen[0] = 0;
            send(SelectStageTool{{0, 0}});
            if (key) {
                send(BeginToolPressInActiveStage{.tool = 8, .input_time = row.down});
            } else {
                send(BeginToolPress{{0, 8}, row.down});
            }
            // The handling clock jumps two seconds, far beyond a click. The tap lasts 0.05 s by
            // its own input times and still chooses tool 8, while the 0.5 s hold chooses nothing.
            now += 2s;
            if (key) {
                send(EndToolPressInActiveStage{.tool = 8, .input_time = row.up});
            } else {
                send(EndToolPressInStage{{0, 8}, row.up});
            }
            EXPECT_EQ(state->tool_selection.chosen[0], row.chosen);
        }
    }
}

TEST_F(ToolInteractionTest, LeavingTheDistributeToolClosesItsInteractionAndOverride) {
    // Both messages have to close the open interaction as well as the override. Otherwise the
    // Distribute tool would keep receiving input after it was left.
    for (const DocumentMessage& leave : {DocumentMessage(EndToolOverride{}), DocumentMessage(CancelUvDistribute{})}) {
        send(BeginToolOverride{{2, 6}});
        install();
        // The move makes viewport 1 active before the press, so the press falls in the viewport
        // that shows the overridden stage.
        send_pointer(kMove, 20ms, 1);
        send_pointer(kPress, 20ms, 1);
        ASSERT_TRUE(interaction_open());
        send(leave);
        EXPECT_FALSE(interaction_open());
        EXPECT_EQ(state->tool_selection.override_stage, tools::kNoOverride);
    }
    // Another tool's override survives a Distribute cancel.
    send(BeginToolOverride{{2, 7}});
    // Tool 7 belongs to the same stage as Distribute, so a cancel that looked at the stage alone
    // would wrongly end this override.
    send(CancelUvDistribute{});
    EXPECT_EQ(state->tool_selection.override_tool, 7);
}

}  // namespace
}  // namespace tv::actions::test
