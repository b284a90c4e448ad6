// The stage tool factories' kind tables, the display flags and their bits.

#include "tools/tool_kinds.h"

#include <gtest/gtest.h>

#include "tools/internal/knife_cut_tool.h"
#include "tools/internal/poly_build_tool.h"
#include "tools/internal/poly_contour_tool.h"
#include "tools/internal/uv_distribute_tool.h"
#include "view/frame_data.h"

namespace tv::tools {
namespace {

TEST(ToolKinds, EachSetBuildsItsToolsByKind) {
    // One line of the table: a stage, a kind and options go in, and the expected implementation
    // with its variant number comes out.
    struct Row {
        ToolStage stage;
        std::uint8_t kind;
        ToolFactoryOptions options;
        ToolEntry entry;
    };
    using enum ToolImpl;
    // The second field of an entry is a plain 16-bit number whose meaning depends on the
    // implementation, so the mode enums are converted for the table.
    const auto tweak = [](TweakMode m) { return static_cast<std::uint16_t>(m); };
    const auto marker = [](EdgeMarkerMode m) { return static_cast<std::uint16_t>(m); };
    // Kinds beyond a set's last one get its final entry, as with 200 in Retopology, 99 in Pack and
    // 9 in Bake. The island_transform option changes the tweak mode in Unwrap, while Retopology
    // and Bake keep their own modes with it set.
    const Row rows[] = {
        {ToolStage::Retopology, 0, {}, {Pencil, 0}},
        {ToolStage::Retopology, 0, {.pencil_suggestions = true}, {StrokeMarkingPencil, 0}},
        {ToolStage::Retopology, 3, {.island_transform = true}, {Tweak, tweak(TweakMode::Default)}},
        {ToolStage::Retopology, 5, {}, {PolyBuild, 0}},
        {ToolStage::Retopology, 10, {}, {PolyFill, 0}},
        {ToolStage::Retopology, 12, {}, {ElementEdit, kEditEdge}},
        {ToolStage::Retopology, 14, {}, {SymmetryOrigin, 0}},
        {ToolStage::Retopology, 15, {}, {ClonePlacement, 0}},
        {ToolStage::Retopology, 200, {}, {ClonePlacement, 0}},
        {ToolStage::Unwrap, 0, {}, {SeamPencil, 0}},
        {ToolStage::Unwrap, 3, {.island_transform = true}, {Tweak, tweak(TweakMode::Island)}},
        {ToolStage::Unwrap, 5, {}, {EdgeMarker, marker(EdgeMarkerMode::Seam)}},
        {ToolStage::Unwrap, 6, {}, {ElementEdit, kEditIsland}},
        {ToolStage::Unwrap, 9, {}, {ElementEdit, kEditUvVertex}},
        {ToolStage::Pack, 0, {}, {StrokeMarkingPencil, 0}},
        {ToolStage::Pack, 3, {}, {Tweak, tweak(TweakMode::Default)}},
        {ToolStage::Pack, 6, {}, {IslandDistribution, 0}},
        {ToolStage::Pack, 8, {}, {UvTransform, 0}},
        {ToolStage::Pack, 10, {}, {ElementEdit, kEditUvVertexInUvSpace}},
        {ToolStage::Pack, 99, {}, {ElementEdit, kEditUvVertexInUvSpace}},
        {ToolStage::Bake, 1, {}, {BakeOffsetDrag, 0}},
        {ToolStage::Bake, 2, {}, {CageRelax, 0}},
        {ToolStage::Bake, 3, {.island_transform = true}, {Tweak, tweak(TweakMode::Bake)}},
        {ToolStage::Bake, 5, {}, {EdgeMarker, marker(EdgeMarkerMode::Sharp)}},
        {ToolStage::Bake, 9, {}, {CageRelax, 0}},
    };
    for (const Row& row : rows) {
        // The casts print numbers; a std::uint8_t would be written to the message as a character.
        SCOPED_TRACE(testing::Message() << "set " << int(row.stage) << " kind " << int(row.kind));
        EXPECT_EQ(tool_entry(row.stage, row.kind, row.options), row.entry);
    }
}

TEST(ToolKinds, OnlyBuiltToolsAreMade) {
    // The cast checks the concrete type behind the Tool pointer, and a null result from make_tool
    // fails as well.
    EXPECT_NE(dynamic_cast<UvDistributeTool*>(make_tool(ToolStage::Pack, 6).get()), nullptr);
    EXPECT_NE(dynamic_cast<PolyBuildTool*>(make_tool(ToolStage::Retopology, 5).get()), nullptr);
    EXPECT_NE(dynamic_cast<PolyContourTool*>(make_tool(ToolStage::Retopology, 7).get()), nullptr);
    EXPECT_NE(dynamic_cast<KnifeCutTool*>(make_tool(ToolStage::Retopology, 9).get()), nullptr);
}

TEST(ToolKinds, AViewportPastTheSecondIsARetopologyView) {
    EXPECT_EQ(tool_set_of_viewport(0, 0), ToolStage::Unwrap);
    EXPECT_EQ(tool_set_of_viewport(1, 3), ToolStage::Pack);
    EXPECT_EQ(tool_set_of_viewport(1, 7), ToolStage::Bake);
    // Kind 0 gives Unwrap in the first viewport, so this result comes from the viewport's index
    // and not from its kind.
    EXPECT_EQ(tool_set_of_viewport(2, 0), ToolStage::Retopology);
}

// The positions set by default, per viewport kind.
std::vector<std::size_t> tool_kinds_positions_set(const DisplayFlags& flags) {
    // Lists the set positions in ascending order, so a failed comparison shows which flags differ.
    std::vector<std::size_t> set;
    for (std::size_t p = 0; p < flags.size(); ++p) {
        if (flags[p]) set.push_back(p);
    }
    return set;
}

TEST(ToolKinds, DefaultDisplayFlagsByViewportKind) {
    using P = std::vector<std::size_t>;
    // Kind 2 is the one here without position 8. The second argument matters for kind 4, where
    // true adds position 7; kinds 0 and 3 do not get it even with true.
    EXPECT_EQ(tool_kinds_positions_set(default_display_flags(2, true)), (P{0, 1, 2, 3, 5, 6, 19}));
    EXPECT_EQ(tool_kinds_positions_set(default_display_flags(0, true)), (P{0, 1, 2, 3, 5, 6, 8, 19}));
    EXPECT_EQ(tool_kinds_positions_set(default_display_flags(3, true)), (P{0, 1, 2, 3, 5, 6, 8, 19}));
    EXPECT_EQ(tool_kinds_positions_set(default_display_flags(4, false)), (P{0, 1, 2, 3, 5, 6, 8, 19}));
    EXPECT_EQ(tool_kinds_positions_set(default_display_flags(4, true)), (P{0, 1, 2, 3, 5, 6, 7, 8, 19}));
}

TEST(ToolKinds, DisplayFlagsTakeTheHoverFlagWhenTheRecordIsFree) {
    const document::Model model;
    // The hover flag is optional: true or false when it could be read, empty when it could not.
    DisplayFlagInputs inputs{.viewport_kind = 1, .hover_flag = true};
    EXPECT_TRUE(tool_display_flags(model, ToolStage::Pack, 6, inputs)[16]);
    inputs.hover_flag.reset();  // someone holds the record
    // An empty flag counts as off, so a busy record gives position 16 cleared and the call still
    // returns a full set of flags.
    EXPECT_FALSE(tool_display_flags(model, ToolStage::Pack, 6, inputs)[16]);
}

TEST(ToolKinds, DisplayFlagBits) {
    // Position p to bit p except 7..15, which go to 15, 7, 8, 9, 10, 11, 14,
    // 12 and 13.
    const std::uint8_t bits[20] = {0, 1, 2, 3, 4, 5, 6, 15, 7, 8, 9, 10, 11, 14, 12, 13, 16, 17, 18, 19};
    for (std::size_t p = 0; p < 20; ++p) {
        // Starts from cleared flags in each pass, so the packed value shows the bit of one
        // position alone.
        DisplayFlags flags{};
        flags[p] = true;
        EXPECT_EQ(view::pack_display_flags(flags), 1u << bits[p]) << "position " << p;
    }
}

TEST(ToolKinds, AccentColoursByViewportKind) {
    EXPECT_EQ(viewport_accent_colour(2), view::pack_rgba(20, 100, 200, 255));
    // Kinds 0, 1 and 3 share one colour, while 2 and 4 each have their own.
    for (const std::uint8_t kind : {0, 1, 3}) EXPECT_EQ(viewport_accent_colour(kind), view::pack_rgba(200, 100, 0, 255));
    EXPECT_EQ(viewport_accent_colour(4), view::pack_rgba(30, 130, 30, 255));
}

}  // namespace
}  // namespace tv::tools
