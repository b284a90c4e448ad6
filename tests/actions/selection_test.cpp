/*
 * Sends selection messages through the fixture and checks both the flag bytes left in the mesh and
 * the steps left in the undo history. Messages such as SelectAll name an object and an element
 * kind by number, while the Active forms take the kind from the current tool and the object from
 * the document's active one. Tests of the Active forms therefore install a tool source first, and
 * the fixture's destructor removes it again. One table test calls the mapping from tool to element
 * kind directly, without a message.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "actions/current_tool.h"
#include "nav_fixture.h"

namespace tv::actions::test {
namespace {

class SelectionTest : public NavFixture {
protected:
    // The source is set by a free function, not on the fixture's state, so it is cleared here. A
    // later test may count on starting without a current tool.
    ~SelectionTest() override { set_current_tool_source({}); }

    // Makes `tool` the current tool of every tool stage.
    void use_tool(std::uint8_t tool) {
        // The lambda ignores the state and stage it is given, and holds `tool` by value because it
        // is called after use_tool has returned.
        set_current_tool_source([tool](const appstate::AppState&, std::uint8_t) { return CurrentTool{tool, 0}; });
    }
};

struct SelectionCase {
    const char* label;
    DocumentMessage message;
    const char* step;
    // The flag bytes of the element kind after the change.
    std::vector<std::uint8_t> (*bytes)(const editmesh::Mesh&);
    // Only this many leading bytes are compared; later elements are not checked.
    std::vector<std::uint8_t> expected_first;
};

std::vector<std::uint8_t> vertex_bytes(const editmesh::Mesh& m) { return m.vdata.flags; }
std::vector<std::uint8_t> edge_bytes(const editmesh::Mesh& m) { return m.edata.flags; }
std::vector<std::uint8_t> face_bytes(const editmesh::Mesh& m) { return m.fdata.flags; }
std::vector<std::uint8_t> island_bytes(const editmesh::Mesh& m) { return m.fdata.islands; }
// Skips the first two corners, so the first byte returned belongs to corner 2. The mesh must have
// at least two corner flags.
std::vector<std::uint8_t> corner_bytes(const editmesh::Mesh& m) {
    return {m.hdata.flags.begin() + 2, m.hdata.flags.end()};
}

// Only the selection bit (or island byte) changes; every other bit stays.
TEST_F(SelectionTest, EachKindChangesOnlyItsSelectionBitAndIsUndoneByteForByte) {
    // In {0, 2}, 0 is the object and 2 the element kind. Inverting faces must end with 0b0000'0100
    // and 0b1000'0001, so the first face began at 0b0000'0101 and the second at 0b1000'0000: bit 0
    // flips and the others stay.
    const SelectionCase cases[] = {
        {"clear edges", ClearSelection{{0, 1}}, "Set Selection All", edge_bytes, {0b0100'0111, 0b0000'0010}},
        {"select vertices", SelectAll{{0, 0}}, "Set Selection All", vertex_bytes, {0b1000'0001, 0b0000'0001}},
        {"invert faces", InvertSelection{{0, 2}}, "Invert Selection", face_bytes, {0b0000'0100, 0b1000'0001}},
        {"invert islands", InvertSelection{{0, 3}}, "Invert Selection", island_bytes, {0}},
        {"select corners (kind 5)", SelectAll{{0, 5}}, "Set Selection All", corner_bytes, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        expect_undoable(c.message, c.step);
        // Read after expect_undoable, which has to leave the change applied for these values to
        // match.
        const auto bytes = c.bytes(mesh());
        const auto n = c.expected_first.size();
        // Stops before `begin() + n` could run past the end of a shorter array.
        ASSERT_GE(bytes.size(), n);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + n), c.expected_first);
    }
}

// A selection step keeps the object's selection flags, not its mesh.
TEST_F(SelectionTest, StepsKeepTheSelectionFlagsAndNotTheMesh) {
    // Each message uses a different element kind, so no case undoes or repeats an earlier one,
    // which could leave it without a step.
    const DocumentMessage cases[] = {SelectAll{{0, 0}}, ClearSelection{{0, 1}}, InvertSelection{{0, 2}},
                                     InvertSelection{{0, 3}}, SelectAll{{0, 5}}};
    for (const DocumentMessage& message : cases) {
        const std::size_t steps = undo_count();
        send(message);
        ASSERT_EQ(undo_count(), steps + 1);
        const auto* step = dynamic_cast<const document::SelectionRecorder*>(state->history.undo_steps().back().get());
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->stored_selections(), document::StoredSet{0});
    }
}

TEST_F(SelectionTest, InvertingTwiceRestoresTheSelectionWithTwoSteps) {
    const auto before = mesh().edata.flags;
    send(InvertSelection{{0, 1}});
    send(InvertSelection{{0, 1}});
    EXPECT_EQ(mesh().edata.flags, before);
    // The second inversion brings the old flags back but still changes the mesh when it runs, so
    // it counts as its own step.
    EXPECT_EQ(undo_count(), 2u);
}

// Selecting all twice, or clearing twice, changes the selection once:
// the repeat is no step, so one undo takes the change back.
TEST_F(SelectionTest, ARepeatThatChangesNothingRecordsNoStep) {
    const DocumentMessage cases[] = {SelectAll{{0, 0}}, ClearSelection{{0, 1}}, ClearSelection{{0, 3}}};
    for (const DocumentMessage& message : cases) {
        const std::size_t steps = undo_count();
        send(message);
        const auto after_first = saved_bytes();
        send(message);
        EXPECT_EQ(saved_bytes(), after_first);
        // The count was taken before both sends, so one more step means the second added none.
        EXPECT_EQ(undo_count(), steps + 1);
    }
}

TEST_F(SelectionTest, AnObjectPastTheEndRecordsNothing) {
    const auto before = saved_bytes();
    send(SelectAll{{7, 0}});
    send(InvertSelection{{7, 2}});
    EXPECT_EQ(undo_count(), 0u);
    EXPECT_EQ(saved_bytes(), before);
}

TEST_F(SelectionTest, ElementKindsOfTheTools) {
    struct Case {
        std::uint8_t stage, tool, pick_mode;
        std::optional<internal::ElementKind> kind;
    };
    using K = internal::ElementKind;
    // A tool number has meaning only together with its stage: tool 8 gives no kind in stage 1, but
    // corners in stage 2, or islands there when pick_mode is 1.
    const Case cases[] = {
        {0, 11, 0, K::Vertices},  {0, 12, 0, K::Edges},    {0, 13, 0, K::Faces},     {0, 10, 0, std::nullopt},
        {1, 6, 0, K::UvIslands},  {1, 7, 0, K::UvCorners}, {1, 8, 0, std::nullopt},  {2, 8, 0, K::UvCorners},
        {2, 8, 1, K::UvIslands},  {2, 9, 0, K::UvIslands}, {2, 10, 0, K::UvCorners}, {2, 6, 0, std::nullopt},
        {3, 13, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(internal::element_kind_of_tool(c.stage, c.tool, c.pick_mode), c.kind)
            << int(c.stage) << "/" << int(c.tool) << "/" << int(c.pick_mode);
    }
}

TEST_F(SelectionTest, ActiveFormsUseTheCurrentToolOfTheActiveStage) {
    use_tool(13);
    expect_undoable(SelectAllActive{}, "Set Selection All");
    for (std::uint8_t f : mesh().fdata.flags) EXPECT_EQ(f & editmesh::kFaceSelected, 1);
    expect_undoable(InvertSelectionActive{}, "Invert Selection");
    // Zero is expected because the inversion starts from the full selection made above.
    for (std::uint8_t f : mesh().fdata.flags) EXPECT_EQ(f & editmesh::kFaceSelected, 0);

    // The bake stage's tools carry no element kind.
    state->viewports[state->active_viewport].stage = 4;
    // Tool 13 is still the current tool here, so the changed stage alone must stop both messages.
    const auto steps = undo_count();
    send(SelectAllActive{});
    send(InvertSelectionActive{});
    EXPECT_EQ(undo_count(), steps);
}

TEST_F(SelectionTest, ActiveFormsDoNothingWithoutACurrentToolOrActiveObject) {
    send(SelectAllActive{});
    // With a tool that selects vertices in place, the missing active object is the only reason
    // left for nothing to happen.
    use_tool(11);
    state->model.active_object.reset();
    send(SelectAllActive{});
    send(DeleteSelectedActive{});
    EXPECT_EQ(undo_count(), 0u);
}

TEST_F(SelectionTest, AFailedSnapshotLeavesTheSelectionAndTellsTheUser) {
    // Selecting all and clearing share one step name, so these two messages cover both names.
    expect_refused(SelectAll{{0, 1}}, "Set Selection All");
    expect_refused(InvertSelection{{0, 2}}, "Invert Selection");
}

}  // namespace
}  // namespace tv::actions::test
