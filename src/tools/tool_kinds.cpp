/*
 * Maps a stage and a kind number to a tool, and works out the display flags and accent colour of a
 * viewport. Each stage has a constant table whose rows name an implementation and a mode;
 * tool_entry picks the row and lets the factory options change it, and make_tool builds the tool
 * from the result. The display flags start from defaults by viewport kind, pass through the tool,
 * and take the hover flag last. Nothing here keeps state between calls.
 */
#include "tools/tool_kinds.h"

#include <array>
#include <span>

#include "tools/edge_marker_tool.h"
#include "tools/internal/bake_brushes.h"
#include "tools/internal/clone_placement_tool.h"
#include "tools/internal/element_edit_tool.h"
#include "tools/internal/knife_cut_tool.h"
#include "tools/internal/pencil_edge_marking.h"
#include "tools/internal/pencil_tool.h"
#include "tools/internal/poly_build_tool.h"
#include "tools/internal/poly_contour_tool.h"
#include "tools/internal/poly_extend_tool.h"
#include "tools/internal/poly_fill_tool.h"
#include "tools/internal/poly_loop_tool.h"
#include "tools/internal/predicted_seam_tool.h"
#include "tools/internal/stroke_marking_pencil.h"
#include "tools/internal/symmetry_origin_tool.h"
#include "tools/internal/tweak_tool.h"
#include "tools/internal/uv_distribute_tool.h"
#include "tools/internal/uv_transform_tool.h"
#include "tools/internal/visibility_lasso_tool.h"
#include "tools/vertex_brushes.h"
#include "view/custom_draw.h"

namespace tv::tools {

namespace {

constexpr std::uint16_t mode_of(TweakMode mode) { return static_cast<std::uint16_t>(mode); }
constexpr std::uint16_t mode_of(EdgeMarkerMode mode) { return static_cast<std::uint16_t>(mode); }

// Per set, by kind; a kind past the end builds the last row.
constexpr std::array<ToolEntry, 16> kRetopologyEntries = {{
    {ToolImpl::Pencil, 0},
    {ToolImpl::MoveBrush, 0},
    {ToolImpl::RelaxBrush, 0},
    {ToolImpl::Tweak, mode_of(TweakMode::Default)},
    {ToolImpl::VisibilityLasso, 0},
    {ToolImpl::PolyBuild, 0},
    {ToolImpl::PolyExtend, 0},
    {ToolImpl::PolyContour, 0},
    {ToolImpl::PolyLoop, 0},
    {ToolImpl::KnifeCut, 0},
    {ToolImpl::PolyFill, 0},
    {ToolImpl::ElementEdit, kEditVertex},
    {ToolImpl::ElementEdit, kEditEdge},
    {ToolImpl::ElementEdit, kEditFace},
    {ToolImpl::SymmetryOrigin, 0},
    {ToolImpl::ClonePlacement, 0},
}};
// A row's position is its kind, so a kind means nothing without its stage: 6 edits islands here
// but builds PolyExtend in the retopology table.
constexpr std::array<ToolEntry, 8> kUnwrapEntries = {{
    {ToolImpl::SeamPencil, 0},
    {ToolImpl::MoveBrush, 0},
    {ToolImpl::RelaxBrush, 0},
    {ToolImpl::Tweak, mode_of(TweakMode::Default)},
    {ToolImpl::VisibilityLasso, 0},
    {ToolImpl::EdgeMarker, mode_of(EdgeMarkerMode::Seam)},
    {ToolImpl::ElementEdit, kEditIsland},
    {ToolImpl::ElementEdit, kEditUvVertex},
}};
// Row 0 also supplies the pencil inside the unwrap table's SeamPencil. Were it itself a
// SeamPencil, make_tool would call itself without end.
constexpr std::array<ToolEntry, 11> kUv = {{
    {ToolImpl::StrokeMarkingPencil, 0},
    {ToolImpl::MoveBrush, 0},
    {ToolImpl::RelaxBrush, 0},
    {ToolImpl::Tweak, mode_of(TweakMode::Default)},
    {ToolImpl::VisibilityLasso, 0},
    {ToolImpl::EdgeMarker, mode_of(EdgeMarkerMode::Seam)},
    {ToolImpl::IslandDistribution, 0},
    {ToolImpl::PackingAreaTransform, 0},
    {ToolImpl::UvTransform, 0},
    {ToolImpl::ElementEdit, kEditIsland},
    {ToolImpl::ElementEdit, kEditUvVertexInUvSpace},
}};
// Kinds 2 and 6 both build the cage relax tool, and a kind past 6 does so too through the last-row
// rule.
constexpr std::array<ToolEntry, 7> kBakeEntries = {{
    {ToolImpl::StrokeMarkingPencil, 0},
    {ToolImpl::BakeOffsetDrag, 0},
    {ToolImpl::CageRelax, 0},
    {ToolImpl::Tweak, mode_of(TweakMode::Bake)},
    {ToolImpl::VisibilityLasso, 0},
    {ToolImpl::EdgeMarker, mode_of(EdgeMarkerMode::Sharp)},
    {ToolImpl::CageRelax, 0},
}};

constexpr std::uint8_t kRetopologyKind = 2;

}  // namespace

std::span<const ToolEntry> tool_table(ToolStage stage) {
    switch (stage) {
        case ToolStage::Retopology: return kRetopologyEntries;
        case ToolStage::Unwrap: return kUnwrapEntries;
        case ToolStage::Pack: return kUv;
        case ToolStage::Bake: return kBakeEntries;
    }
    // Reached only by a value outside the four enumerators.
    return kRetopologyEntries;
}

// Works on a copy of the row, so the option changes leave the constant tables as they are. With
// kind 3 and island_transform on, Unwrap and Pack answer Tweak in Island mode, while Retopology
// keeps Default and Bake keeps Bake.
ToolEntry tool_entry(ToolStage stage, std::uint8_t kind, const ToolFactoryOptions& options) {
    const std::span<const ToolEntry> table = tool_table(stage);
    // Clamping keeps the index inside the table: retopology has 16 rows, so kind 20 reads row 15,
    // ClonePlacement. No table is empty, so size() - 1 cannot wrap.
    ToolEntry entry = table[std::min<std::size_t>(kind, table.size() - 1)];
    if (entry.impl == ToolImpl::Pencil && options.pencil_suggestions) entry.impl = ToolImpl::StrokeMarkingPencil;
    const bool uv_set = stage == ToolStage::Unwrap || stage == ToolStage::Pack;
    if (entry.impl == ToolImpl::Tweak && uv_set && options.island_transform) entry.mode = mode_of(TweakMode::Island);
    return entry;
}

// Switches on the implementation after the options have been applied; entry.mode matters only to
// ElementEdit, EdgeMarker and Tweak. SeamPencil calls back in once with the same options, so
// start_island_unwrap reaches the wrapped pencil too.
std::unique_ptr<Tool> make_tool(ToolStage stage, std::uint8_t kind, const ToolFactoryOptions& options) {
    const ToolEntry entry = tool_entry(stage, kind, options);
    switch (entry.impl) {
        case ToolImpl::UvTransform: return std::make_unique<UvTransformTool>();
        case ToolImpl::PackingAreaTransform: return std::make_unique<PackingAreaTool>();
        case ToolImpl::SymmetryOrigin: return std::make_unique<SymmetryOriginTool>();
        case ToolImpl::ClonePlacement: return std::make_unique<ClonePlacementTool>();
        case ToolImpl::IslandDistribution: return std::make_unique<UvDistributeTool>();
        case ToolImpl::Pencil: return std::make_unique<PencilTool>();
        case ToolImpl::PolyBuild: return std::make_unique<PolyBuildTool>();
        case ToolImpl::PolyFill: return std::make_unique<PolyFillTool>();
        case ToolImpl::PolyExtend: return std::make_unique<PolyExtendTool>();
        case ToolImpl::PolyLoop: return std::make_unique<PolyLoopTool>();
        case ToolImpl::ElementEdit: return std::make_unique<ElementEditTool>(entry.mode, options.selection_modes);
        case ToolImpl::RelaxBrush: return std::make_unique<BrushVertexRelaxTool>();
        case ToolImpl::MoveBrush: return std::make_unique<BrushVertexMoveTool>();
        case ToolImpl::VisibilityLasso: return std::make_unique<VisibilityLassoTool>();
        case ToolImpl::StrokeMarkingPencil: {
            MarkingActions actions = edge_marker_actions();
            actions.start_island_unwrap = options.start_island_unwrap;
            return std::make_unique<StrokeMarkingPencilTool>(std::move(actions), make_pencil_edge_marking());
        }
        case ToolImpl::EdgeMarker: return std::make_unique<EdgeMarkerTool>(static_cast<EdgeMarkerMode>(entry.mode));
        // The seam pencil wraps the UV set's stroke-marking pencil.
        case ToolImpl::SeamPencil: return std::make_unique<PredictedSeamTool>(make_tool(ToolStage::Pack, 0, options));
        case ToolImpl::Tweak: return make_tweak_tool(entry.mode);
        case ToolImpl::CageRelax: return std::make_unique<BakeCageRelaxTool>();
        case ToolImpl::BakeOffsetDrag: return std::make_unique<BakeOffsetDragTool>();
        case ToolImpl::KnifeCut: return std::make_unique<KnifeCutTool>();
        case ToolImpl::PolyContour: return std::make_unique<PolyContourTool>();
    }
    return nullptr;  // not a tool this build knows
}

// Viewports 0 and 1 follow their own kind; from index 2 on, the kind passed in is ignored and
// kRetopologyKind is used.
ToolStage tool_set_of_viewport(std::uint64_t viewport_index, std::uint8_t viewport_kind) {
    return document::stage_of_byte(viewport_index > 1 ? kRetopologyKind : viewport_kind);
}

DisplayFlags default_display_flags(std::uint8_t viewport_kind, bool value_edit_running) {
    DisplayFlags flags{};
    for (const std::size_t p : {0, 1, 2, 3, 5, 6, 19}) flags[p] = true;
    // Retopology stops at the seven common flags. Kind 3, for example, adds flag 8, and kinds 4
    // and above also let flag 7 follow the running value edit.
    if (viewport_kind == kRetopologyKind) return flags;
    flags[8] = true;
    if (viewport_kind >= 4) flags[7] = value_edit_running;
    return flags;
}

DisplayFlags tool_display_flags(const document::Model& model, const Tool* tool, const DisplayFlagInputs& inputs) {
    DisplayFlags flags = default_display_flags(inputs.viewport_kind, inputs.value_edit_running);
    if (tool != nullptr) flags = tool->adjust_display_flags(model, flags);
    // Written after the tool's adjustment, so a tool cannot change flag 16; no hover flag means
    // off.
    flags[16] = inputs.hover_flag.value_or(false);
    return flags;
}

DisplayFlags tool_display_flags(const document::Model& model, ToolStage stage, std::uint8_t kind,
                                const DisplayFlagInputs& inputs) {
    // The tool lives only for this call, so the flags reflect a freshly built tool and not the
    // state of an open interaction.
    const std::unique_ptr<Tool> tool = make_tool(stage, kind, inputs.factory);
    return tool_display_flags(model, tool.get(), inputs);
}

std::uint32_t viewport_accent_colour(std::uint8_t viewport_kind) {
    static constexpr std::array<std::uint32_t, 3> kAccents = {view::pack_rgba(20, 100, 200, 255),
                                                              view::pack_rgba(200, 100, 0, 255),
                                                              view::pack_rgba(30, 130, 30, 255)};
    // Kind 2 takes entry 0, kinds 0, 1 and 3 entry 1, and kinds 4 and above entry 2. Kinds 0 and 1
    // are split off first because subtracting 2u from them would wrap to a huge number and land on
    // entry 2.
    const std::size_t index = viewport_kind < 2 ? 1 : std::min<std::size_t>(viewport_kind - 2u, 2);
    return kAccents[index];
}

}  // namespace tv::tools
