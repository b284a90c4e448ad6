#pragma once

// The four stage tool factories: which tool a (stage, kind) pair builds,
// with the mode it builds it in, and the display flags the renderer shows
// for it.
//
// Stages here are tool sets: Retopology (viewport kind 2), Unwrap (kind 0),
// Pack, the UV set (kinds 1 and 3), and Bake (kinds 4 and above). Kinds 0
// to 4 are shared by every set. A kind past a set's last row builds the
// set's last-row tool (retopology: the clone placement tool).
//
// A tool that is not built yet is named in the tables but its factory
// answers none, so a press with it opens no interaction.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "document/model.h"
#include "tools/marking_gestures.h"
#include "tools/tool.h"
#include "tools/tool_context.h"

namespace tv::tools {

enum class ToolImpl : std::uint8_t {
    Pencil,               // the retopology pencil
    StrokeMarkingPencil,  // the pencil of the UV and bake sets
    SeamPencil,           // accepts a predicted seam loop
    MoveBrush,
    RelaxBrush,
    Tweak,
    VisibilityLasso,
    PolyBuild,
    PolyExtend,
    PolyContour,
    PolyLoop,
    KnifeCut,
    PolyFill,
    ElementEdit,
    SymmetryOrigin,
    ClonePlacement,
    EdgeMarker,
    IslandDistribution,
    PackingAreaTransform,
    UvTransform,
    BakeOffsetDrag,
    CageRelax,
};

enum class TweakMode : std::uint8_t { Default, Island, Bake };
enum class EdgeMarkerMode : std::uint8_t { Seam, Sharp };

// Element edit mode words: the edit mode in the high byte, the UV-space
// flag in the low byte.
inline constexpr std::uint16_t kEditVertex = 0x000;
inline constexpr std::uint16_t kEditEdge = 0x100;
inline constexpr std::uint16_t kEditFace = 0x200;
inline constexpr std::uint16_t kEditIsland = 0x300;
inline constexpr std::uint16_t kEditUvVertex = 0x400;
inline constexpr std::uint16_t kEditUvVertexInUvSpace = 0x401;

struct ToolEntry {
    ToolImpl impl = ToolImpl::Pencil;
    std::uint16_t mode = 0;  // element edit mode word, TweakMode or EdgeMarkerMode
    friend bool operator==(const ToolEntry&, const ToolEntry&) = default;
};

// The options the factories read.
struct ToolFactoryOptions {
    bool pencil_suggestions = false;  // the retopology pencil marks strokes instead
    bool island_transform = false;    // Tweak of the UV sets moves whole islands
    // The selection mode of each element kind (vertex, edge, face, island,
    // UV vertex): the element edit tools show the brush falloff in mode 1.
    std::array<std::uint8_t, 5> selection_modes{};
    // What the unwrap view's pencil cross runs (it starts a background
    // unwrap, which only the application can); empty: the cross does nothing.
    GlobalAction start_island_unwrap;
};

// The tools of a stage's set, by kind (the toolbar's order).
std::span<const ToolEntry> tool_table(ToolStage stage);

ToolEntry tool_entry(ToolStage stage, std::uint8_t kind, const ToolFactoryOptions& options = {});

// A tool of `stage` and `kind` in its initial state; a kind past the end
// of the set builds its last tool.
std::unique_ptr<Tool> make_tool(ToolStage stage, std::uint8_t kind, const ToolFactoryOptions& options = {});

// The set serving a viewport kind (a viewport's stage byte); a viewport
// index above 1 counts as kind 2.
ToolStage tool_set_of_viewport(std::uint64_t viewport_index, std::uint8_t viewport_kind);

// The display flags of a viewport before the tool adjusts them.
// `value_edit_running`: a per-object value edit is in progress (shown in
// the bake views).
DisplayFlags default_display_flags(std::uint8_t viewport_kind, bool value_edit_running);

struct DisplayFlagInputs {
    std::uint8_t viewport_kind = 2;
    bool value_edit_running = false;
    // The hover display's flag; none while someone holds the hover record.
    std::optional<bool> hover_flag;
    ToolFactoryOptions factory;
};

// The defaults adjusted by `tool` (none: unadjusted); position 16 is the
// hover display's flag (false while the record is held).
DisplayFlags tool_display_flags(const document::Model& model, const Tool* tool, const DisplayFlagInputs& inputs);
// The same for the tool the factory of (stage, kind) builds.
DisplayFlags tool_display_flags(const document::Model& model, ToolStage stage, std::uint8_t kind,
                                const DisplayFlagInputs& inputs);

// Overlay colours of tool drawings by viewport kind, RGBA with red in the
// low byte.
std::uint32_t viewport_accent_colour(std::uint8_t viewport_kind);

// The colour of selected elements in every view (faces, vertex discs,
// edge wires, islands), RGBA with red in the low byte: an orange that none
// of the accents, the face tints or the UV checker comes near, so that a
// hovered element (drawn in the accent) never reads as selected.
inline constexpr std::uint32_t kSelectionColour = view::pack_rgba(255, 150, 20, 255);
// The colour of the discs that show which vertices the overlay depth test
// counts as visible.
inline constexpr std::uint32_t kOcclusionDebugColour = view::pack_rgba(255, 0, 255, 255);

// Depth bias (pixels towards the camera) of overlay lines that lie on the
// edit mesh's own faces: drawn at the faces' depth they are lost in it.
inline constexpr float kSurfaceLineDepthBias = 4.0f;
// Depth bias of overlays drawn over everything (a negative bias turns the
// depth test off): outlines and previews of flat faces spanning a hole,
// which a curved target bulges through far beyond any small bias.
inline constexpr float kOverlayOverTarget = -1.0f;

}  // namespace tv::tools
