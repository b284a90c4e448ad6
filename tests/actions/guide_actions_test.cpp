/*
 * Sends the messages that clear inference guides, accept predicted seams, reset the symmetry frame
 * and clear regions, and checks what each does to the object and the undo list. Setup is written
 * straight into the object, so undo steps counted afterwards come from the messages. A seam
 * message carries the object's token and the inference generation current when it was built, and
 * it is ignored once either no longer fits the object. Cases with nothing to do must record no
 * step, and cases where undo cannot be recorded must leave the document as it was.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appstate/app_state.h"
#include "appstate/silent_inference_channel.h"
#include "inference/requests/inference_requests.h"
#include "mesh_edit_fixture.h"
#include "support/target_shapes.h"
#include "document/inference_prediction.h"
#include "view/transform.h"

namespace tv::actions::test {
namespace {

using editmesh::Mat4Columns;
using document::SeamPrediction;

class GuideActionsTest : public MeshEditFixture {
public:
    // Gives the messages below their object 0.
    GuideActionsTest() { add_object(test_support::grid(2, 2)); }

    // Looked up anew at each call, so it still finds the right object after a test has emptied the
    // list and added another.
    document::Object& object() { return state->model.objects[0]; }

    // Pushed directly onto the object: no undo step is recorded and the inference generation stays
    // as it is.
    void add_guide() { object().inference_guides.push_back({{{{0.0f, 0.0f, 0.0f}}, {{1.0f, 0.0f, 0.0f}}}}); }

    // Stands in for an answer from inference. Entry i speaks for edge i, so tests size the list by
    // the edge count. The generation is left alone, so a message from apply_seams fits this
    // prediction until something else moves the generation on.
    void predict_seams(std::vector<SeamPrediction> entries) {
        auto payload = std::make_shared<const std::vector<SeamPrediction>>(std::move(entries));
        object().inference.preview = document::InferencePending{std::make_shared<const document::InferencePrediction>(
            document::InferencePrediction{document::InferenceKind::Seam, std::move(payload)})};
    }

    // Accepting seams depends on the active viewport's stage: with stage 2 instead, the same
    // message is ignored.
    void show_unwrap_stage() { state->viewports[state->active_viewport].stage = 0; }

    // Reads the generation at the time of the call. Building a second message after an accepted
    // one therefore gives it the new generation, and it cannot be turned away as stale.
    ApplyAllPredictedSeams apply_seams() {
        return ApplyAllPredictedSeams{object().token, 0, object().inference.generation};
    }

    // Ids come out in ascending order, so a test can compare the result with a plain sorted list.
    // Other flag bits on an edge are ignored.
    std::vector<editmesh::EdgeId> seams() {
        std::vector<editmesh::EdgeId> out;
        for (editmesh::EdgeId e = 0; e < mesh().edge_count(); ++e) {
            if (mesh().edata.flags[e] & editmesh::kEdgeSeam) out.push_back(e);
        }
        return out;
    }

    // Matrix and inverse are stored side by side and must be set together, since the tests compare
    // both after a reset.
    void set_frame(const Mat4Columns& frame) {
        object().editmesh.symmetry.local_space = frame;
        object().editmesh.symmetry.local_space_inv = view::inverse(frame);
    }
};

// --- Inference guides ----------------------------------------------------------------

TEST_F(GuideActionsTest, ClearingGuidesIsOneStepThatUndoBringsBack) {
    add_guide();
    const auto generation = object().inference.generation;
    // Lowered by hand so that the check after the send proves the message raised it again.
    state->document_side.open_changes.inference_due = false;
    send(ClearInferenceGuides{{0}});
    EXPECT_EQ(undo_count(), 1u);
    EXPECT_EQ(last_step(), "Clear Inference Guides");
    EXPECT_TRUE(object().inference_guides.empty());
    // The step in generation is what makes seam messages built before the clearing stale.
    EXPECT_EQ(object().inference.generation, generation + 1);
    EXPECT_TRUE(state->document_side.open_changes.inference_due);
    ASSERT_TRUE(undo());
    EXPECT_EQ(object().inference_guides.size(), 1u);
    ASSERT_TRUE(redo());
    EXPECT_TRUE(object().inference_guides.empty());
}

// The generation stays put here because the guides have not changed, so a prediction already shown
// keeps its validity even though a new one is asked for.
TEST_F(GuideActionsTest, ClearingNoGuidesRecordsNothingButAsksForANewPrediction) {
    const auto generation = object().inference.generation;
    state->document_side.open_changes.inference_due = false;
    send(ClearInferenceGuides{{0}});
    EXPECT_EQ(undo_count(), 0u);
    EXPECT_EQ(object().inference.generation, generation);
    EXPECT_TRUE(state->document_side.open_changes.inference_due);
}

// --- Predicted seams -------------------------------------------------------------------

TEST_F(GuideActionsTest, AcceptingEveryPredictedGroupIsOneStep) {
    show_unwrap_stage();
    // Starts with every entry at zero, which means not predicted; the four set below are the
    // exceptions.
    std::vector<SeamPrediction> entries(mesh().edge_count());
    entries[1] = {1, 0};
    entries[4] = {1, 3};
    entries[7] = {1, 7};
    // The first number decides acceptance. Edge 9 has 0 there, so it gets no seam despite its
    // second number 2, and the result is edges 1, 4 and 7.
    entries[9] = {0, 2};
    // This request is never answered, so it is still in flight when the seams are accepted, and
    // accepting them has to cancel it.
    appstate::test::SilentInferenceChannel channel;
    appstate::test::send_unanswered_request(*state, channel, document::InferenceKind::Seam);
    ASSERT_TRUE(state->document_side.inference.in_flight());
    predict_seams(entries);
    // Kept from before the send, so the flag can still be read once the request is no longer in
    // flight.
    const auto cancel = channel.requests.back().cancel;
    const auto generation = object().inference.generation;
    const auto before = saved_bytes();
    send(apply_seams());
    ASSERT_EQ(undo_count(), 1u);
    EXPECT_EQ(last_step(), "Apply All Predicted Seams");
    EXPECT_EQ(seams(), (std::vector<editmesh::EdgeId>{1, 4, 7}));
    EXPECT_EQ(object().inference.generation, generation + 1);
    EXPECT_FALSE(state->document_side.inference.in_flight());
    EXPECT_TRUE(cancel->load());
    // The accepted entries are no longer predicted: a second message finds
    // nothing to accept.
    send(apply_seams());
    EXPECT_EQ(undo_count(), 1u);
    const auto after = saved_bytes();
    ASSERT_TRUE(undo());
    EXPECT_EQ(saved_bytes(), before);
    ASSERT_TRUE(redo());
    EXPECT_EQ(saved_bytes(), after);
}

TEST_F(GuideActionsTest, StaleOrForeignPredictionsAreIgnored) {
    struct Row {
        const char* name;
        // Gets the test and the message by reference, so a row can spoil either the document or
        // the message. Each row starts from a message that fits and breaks one condition.
        std::function<void(GuideActionsTest&, ApplyAllPredictedSeams&)> spoil;
    };
    const Row rows[] = {
        {"generation moved on (guides cleared since)",
         [](auto& t, auto&) {
             // The guide is needed first: clearing an empty list would leave the generation where
             // it was and the message would still fit.
             t.add_guide();
             t.send(ClearInferenceGuides{{0}});
         }},
        {"another object's token", [](auto&, auto& m) { m.token = std::make_shared<const document::ObjectToken>(); }},
        {"not the active object", [](auto& t, auto&) { t.state->model.active_object.reset(); }},
        {"the stage wants no seams", [](auto& t, auto&) { t.state->viewports[t.state->active_viewport].stage = 2; }},
        {"no entry predicted",
         [](auto& t, auto& m) {
             t.predict_seams(std::vector<SeamPrediction>(t.mesh().edge_count(), {0, 1}));
             // Brings the message up to date with the object, so that the empty prediction, not a
             // stale generation, is what stops it.
             m.generation = t.object().inference.generation;
         }},
        {"a predicted edge beyond the edges",
         [](auto& t, auto& m) {
             // One entry too many: with n edges the ids run from 0 to n - 1, and the last entry
             // here predicts edge n.
             std::vector<SeamPrediction> entries(t.mesh().edge_count() + 1);
             entries.back() = {1, 0};
             t.predict_seams(entries);
             m.generation = t.object().inference.generation;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh object for each row, so that a token, guide or prediction from the last row
        // cannot decide this one.
        state->model.objects.clear();
        add_object(test_support::grid(2, 2));
        show_unwrap_stage();
        std::vector<SeamPrediction> entries(mesh().edge_count());
        entries[2] = {1, 0};
        predict_seams(entries);
        ApplyAllPredictedSeams message = apply_seams();
        row.spoil(*this, message);
        // Counted after spoiling, because the first row's ClearInferenceGuides records a step of
        // its own.
        const std::size_t steps = undo_count();
        send(message);
        EXPECT_EQ(undo_count(), steps);
        EXPECT_TRUE(seams().empty());
    }
}

// --- Symmetry origin -----------------------------------------------------------------

TEST_F(GuideActionsTest, ResettingTheSymmetryOriginIsOneStep) {
    // Four columns, the last being the translation: a quarter turn about z that takes x to y and y
    // to -x, then a move by (1, 2, 3). Each expected frame below keeps one part of it and replaces
    // the other.
    const Mat4Columns rotated = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}};
    const Mat4Columns moved = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}};
    const Mat4Columns turned = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    const Mat4Columns centred = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1.5f, 1.5f, 1.5f, 1}}};
    struct Row {
        const char* name;
        std::uint8_t mode;
        Mat4Columns expected;
        // Last column of the inverse, which is the negated translation turned back. For the
        // centred frame, (1.5, 1.5, 1.5) has dot products 1.5, -1.5 and 1.5 with the rotation's
        // columns, giving (-1.5, 1.5, -1.5).
        std::array<float, 4> inverse_translation;
    };
    const Row rows[] = {
        {"clear position", 0, turned, {0, 0, 0, 1}},
        {"clear rotation", 1, moved, {-1, -2, -3, 1}},
        {"move to the target centre", 2, centred, {-1.5f, 1.5f, -1.5f, 1}},
    };
    // The two pieces together span (0, 0, 0) to (3, 3, 3), centre 1.5 on each axis. Either piece
    // alone, or the mean of the vertices, would give a different point.
    object().target = test_support::mesh_target({
        test_support::triangle_piece({{0, 0, 0}, {1, 1, 0}, {0, 0, 1}}),
        test_support::triangle_piece({{2, 2, 2}, {3, 3, 2}, {2, 2, 3}}),
    });
    // Builds the target's hierarchy, without which mode 2 has no centre to move to.
    state->update_object_meshes();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set again for each row, as the reset before it has replaced the frame.
        set_frame(rotated);
        expect_undoable(ResetSymmetryOrigin{{0, row.mode}}, "Modify Symmetry Origin");
        EXPECT_EQ(object().editmesh.symmetry.local_space, row.expected);
        EXPECT_EQ(object().editmesh.symmetry.local_space_inv[3], row.inverse_translation);
    }
}

TEST_F(GuideActionsTest, ResetsThatChangeNothingRecordNothing) {
    set_frame(editmesh::kIdentityColumns);
    // A target read or set since the last update has no hierarchy yet, so
    // its centre is unknown (the update pass after a message builds it).
    object().target = test_support::mesh_target({test_support::square_piece(1.0f, 2.0f)});
    handle_directly(ResetSymmetryOrigin{{0, 2}});
    EXPECT_EQ(undo_count(), 0u);
    // The identity has neither translation nor rotation to clear, so both modes would store the
    // frame that is already there.
    for (const std::uint8_t mode : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(mode));
        send(ResetSymmetryOrigin{{0, mode}});
        EXPECT_EQ(undo_count(), 0u);
    }
    // There is no object 7; the message is dropped without a step.
    send(ResetSymmetryOrigin{{7, 1}});
    EXPECT_EQ(undo_count(), 0u);
    EXPECT_EQ(object().editmesh.symmetry.local_space, editmesh::kIdentityColumns);
}

// --- Regions ------------------------------------------------------------------------

TEST_F(GuideActionsTest, ClearingRegionsIsOneStep) {
    object().target = test_support::mesh_target({test_support::square_piece(1.0f, 2.0f)});
    auto& piece = object().target->pieces()->front();
    piece.replace_regions_block(target::Regions(2, target::RegionID{5}));
    // New regions wait for the renderer, as they do again after the undo.
    piece.regions_dirty = true;
    // Returns with the action applied, so the checks below see the cleared state.
    expect_undoable(ClearRegions{{0}}, "Clear Regions");
    EXPECT_TRUE(piece.read_regions()->empty());
    EXPECT_TRUE(piece.regions_dirty.load());
}

TEST_F(GuideActionsTest, ClearingRegionsWithoutTargetRecordsNothing) {
    // First an object without a target, then an index with no object behind it.
    send(ClearRegions{{0}});
    send(ClearRegions{{3}});
    EXPECT_EQ(undo_count(), 0u);
}

// --- Undo that cannot be recorded -------------------------------------------------------

TEST_F(GuideActionsTest, WithoutUndoNothingIsChanged) {
    // Everything below gives each of the four messages real work: a guide, a predicted seam, a
    // frame with a translation and a block of regions. Otherwise an unchanged document would prove
    // nothing.
    add_guide();
    show_unwrap_stage();
    std::vector<SeamPrediction> entries(mesh().edge_count());
    entries[2] = {1, 0};
    predict_seams(entries);
    object().target = test_support::mesh_target({test_support::square_piece(1.0f, 2.0f)});
    object().target->pieces()->front().replace_regions_block(target::Regions(2, target::RegionID{5}));
    set_frame({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}});
    const auto before = saved_bytes();
    const auto generation = object().inference.generation;
    send_without_undo(ClearInferenceGuides{{0}});
    // Built after the refused clearing, which must not have moved the generation.
    send_without_undo(apply_seams());
    send_without_undo(ResetSymmetryOrigin{{0, 0}});
    send_without_undo(ClearRegions{{0}});
    EXPECT_EQ(saved_bytes(), before);
    EXPECT_EQ(undo_count(), 0u);
    EXPECT_EQ(object().inference_guides.size(), 1u);
    EXPECT_EQ(object().inference.generation, generation);
    // One notice for each refused message, in the order sent, naming the step that would have been
    // recorded.
    EXPECT_EQ(notices(), (std::vector<std::string>{
                             "Clear Inference Guides was not done because undo could not be recorded.",
                             "Apply All Predicted Seams was not done because undo could not be recorded.",
                             "Modify Symmetry Origin was not done because undo could not be recorded.",
                             "Clear Regions was not done because undo could not be recorded.",
                         }));
}

}  // namespace
}  // namespace tv::actions::test
