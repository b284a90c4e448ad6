#pragma once

// One open tool interaction (ToolContext) and the tool choice the
// application keeps between interactions (ToolSelection).
//
// An interaction opens on a pointer press in a viewport, receives every
// later pointer event of that press, and closes when its tool finishes.
// Main thread only.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/translatable_text.h"
#include "base/vec.h"
#include "document/history/snapshot_store.h"
#include "document/stage.h"
#include "document/update/inference_inputs.h"
#include "tools/draw_style.h"
#include "tools/poly_fill.h"
#include "tools/tool.h"
#include "uv/unwrap_tasks/mesh_clone.h"
#include "uv/unwrap_tasks/uv_distribute.h"
#include "view/viewport_state.h"

namespace tv::tools {

struct BrushCursor;
struct HoverDisplay;

// One tool option as the interaction saw it when it opened, with a fresh
// identity of its own.
struct ToolOption {
    std::variant<std::uint8_t, std::uint32_t, float, bool> value;
    std::uint64_t identity = 0;
};

// Where each tool setting sits in ToolContext::options: the application's
// tool settings in their declaration order, each with its setting's type.
// The slots without a name of their own hold choices no tool reads.
enum class ToolOptionSlot : std::uint8_t {
    BrushRadius,             // float, pixels
    BrushStrength,           // float
    SeamInferenceThreshold,  // float
    PolyExtendCount,         // std::uint32_t
    VertexCount,             // std::uint32_t, the ring vertex count of Poly Contour
    Choice6,
    FaceSelectionMode,  // std::uint8_t, and so the other selection modes
    EdgeSelectionMode,
    VertexSelectionMode,
    IslandSelectionMode,
    UvVertexSelectionMode,
    PolyBuildMode,    // std::uint8_t
    PolyLoopMode,     // std::uint8_t, the Operation
    UvSeamCutCount,   // std::uint8_t
    PolyExtendScope,  // std::uint8_t
    Choice16,
    BrushUseSelection,  // bool
    Choice18,
    PolyBuildTopology,     // std::uint8_t
    PolyExtendAutoSubdiv,  // bool
    Choice21,
    SelectionAccumulate,  // bool
    UvTransformElement,   // std::uint8_t, "Affect": 0 UV vertices, 1 islands
    SymmetryGizmoMode,    // std::uint8_t, "Gizmo Mode": 0 translate, 1 rotate
    SymmetryPrecise,      // bool, "Precise Transform"
    PolyBuildMerge,       // bool, "Merge on Drop"
};
inline constexpr std::size_t kToolOptionSlotCount = static_cast<std::size_t>(ToolOptionSlot::PolyBuildMerge) + 1;

constexpr std::size_t slot_index(ToolOptionSlot slot) { return static_cast<std::size_t>(slot); }
inline constexpr std::uint32_t kMinVertexCount = 3;
inline constexpr std::uint32_t kMaxVertexCount = 64;

// What lay under the pointer when the interaction opened.
struct HoveredElement {
    bool found = false;
    std::uint64_t object = 0;
    std::uint32_t face = 0;
    std::uint32_t edge = 0;  // the face's half-edge nearest the pointer on screen
    std::optional<base::Vec2> uv;
};

// In the unwrap 3D view a pixel (px, py) stands for the point
// origin + x_axis * px + y_axis * py.
struct PlaneMapping {
    base::Vec3 origin;
    base::Vec3 x_axis;
    base::Vec3 y_axis;
};

// The application's records that outlive every interaction and that the
// tools read and write. A null member: the tool goes without (no preview,
// no cursor, no hover report).
struct ToolServices {
    uv::DistributeState* distribute = nullptr;                  // the UV Distribute preview
    std::optional<PolyFillTopologyState>* poly_fill = nullptr;  // the Poly Fill preview
    std::optional<uv::MeshClone>* mesh_clone = nullptr;         // the mesh clone being placed
    BrushCursor* brush_cursor = nullptr;                        // brush_cursor.h
    HoverDisplay* hover_display = nullptr;                      // hover_display.h
};

// The pointer whose press began a drag: its device kind and its button
// (mouse) or finger (touch).
struct DragPointer {
    std::uint8_t pointer_kind = 0;
    std::uint8_t button = 0;
    friend bool operator==(const DragPointer&, const DragPointer&) = default;
};

struct ToolContext {
    enum class Phase : std::uint8_t { New = 0, Receiving = 1, Finished = 2 };

    std::uint8_t status = 0;  // 0 open, 1 open with a hovered element
    std::vector<ToolOption> options;
    HoveredElement hovered;
    float scale = 1.0f;
    std::shared_ptr<view::ViewCache> view;
    ToolServices services;
    PolyFillMode poly_fill_mode = PolyFillMode::Grid;  // the fill mode when the interaction opened
    std::uint64_t viewport = 0;
    base::Vec2 pointer;
    base::Vec2 start_pointer;  // where the press that opened the interaction was
    std::uint8_t viewport_kind = document::stage_byte(document::Stage::Retopology);
    std::optional<PlaneMapping> plane_mapping;
    std::unique_ptr<Tool> tool;
    Phase phase = Phase::New;
    // Failure texts for the user (a step that could not be recorded); the
    // interaction path posts them as notifications after each call.
    std::vector<std::string> failures;
    // The UI language of those failures; null: English.
    base::TranslateKey translate;
    // Failure texts from the translation catalog, posted the same way in
    // the UI language.
    std::vector<base::TranslatableText> failure_texts;
    // Hints for the user (why a gesture built nothing); posted as notices
    // in the UI language, like the failures.
    std::vector<base::TranslatableText> notices;
    // Where the interaction's undo steps write their snapshots; null: the
    // process's store.
    std::shared_ptr<document::SnapshotStore> snapshot_store;
    // The application's drawing colours; null: the shared record.
    std::shared_ptr<const DrawStyle> style;
    // The active object's prediction inputs as the interaction opened; its
    // commit renews the prediction only when they changed.
    std::optional<document::InferenceInputs> inference_inputs;
    // The pointer of the drag in progress; none between the drags of an
    // interaction that goes on past a release (see reaches_drag).
    std::optional<DragPointer> drag_pointer;

    // The brush radius option as the interaction saw it (pixels); 0 when
    // the options are missing.
    float brush_radius() const;
    const DrawStyle& draw_style() const;
};

// The option in `slot` as the interaction saw it; `fallback` when it is
// missing or of another type.
template <class T>
T option_or(const ToolContext& context, ToolOptionSlot slot, T fallback) {
    const std::size_t index = slot_index(slot);
    if (index >= context.options.size()) return fallback;
    const T* value = std::get_if<T>(&context.options[index].value);
    return value != nullptr ? *value : fallback;
}

// Tool stages, the index the stage factories take: the stage itself.
using ToolStage = document::Stage;

struct ToolPress {
    ToolStage stage = ToolStage::Retopology;
    std::uint8_t tool = 0;
    std::chrono::steady_clock::time_point start;
};

struct LastPointer {
    std::uint64_t viewport = 0;
    base::Vec2 position;
};

inline constexpr std::uint8_t kNoOverride = 255;

// A move that pacing held back, and the viewport it came from.
struct HeldMove {
    std::uint64_t viewport = 0;
    PointerEvent event;
};

// Which tool each stage uses, and the input bookkeeping of the tool path.
struct ToolSelection {
    std::array<std::uint8_t, 4> chosen = {};    // per ToolStage
    std::uint8_t override_stage = kNoOverride;  // a stage selector, or none
    std::uint8_t override_tool = 0;
    std::optional<ToolPress> press;
    std::optional<LastPointer> last_pointer;
    std::optional<std::chrono::steady_clock::time_point> last_move;
    // The latest move paced out since the last accepted one.
    std::optional<HeldMove> held_move;
    // The open interaction's token as the history's open change (0: none),
    // and the change that was open before it, finished before it ends.
    std::uint64_t open_interaction = 0;
    std::function<void()> earlier_open_change;

    // Builds the tool of a stage; empty: the application's stage factories.
    // Tests put their own tools here.
    std::function<std::unique_ptr<Tool>(ToolStage, std::uint8_t tool)> make_tool;

    // Where interactions record their undo steps; null: the process's
    // snapshot store. Tests put a store of their own here.
    std::shared_ptr<document::SnapshotStore> snapshot_store;

    // The monotonic clock of presses and move pacing.
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

}  // namespace tv::tools
