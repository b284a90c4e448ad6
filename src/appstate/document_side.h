#pragma once

// The application state's document side: what the document controller, the
// per-frame update and the document-message dispatcher keep between frames
// beyond the document itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "document/object.h"
#include "inference/requests/inference_requests.h"
#include "toolkit/theme.h"
#include "tools/brush_cursor.h"
#include "tools/hover_display.h"
#include "tools/poly_fill.h"
#include "uv/unwrap_tasks/mesh_clone.h"
#include "uv/unwrap_tasks/uv_distribute.h"

namespace tv::appstate {

class AppState;

// A cage-offset drag that runs: the offsets of its object when it began and
// how far the slider has moved since.
struct CageOffsetDrag {
    std::vector<float> saved;
    std::uint64_t object = 0;
    std::shared_ptr<const document::ObjectToken> token;  // the object the drag began on
    float delta = 0.0f;
};

// An occlusion depth change that the slider opened: the value before it.
struct DepthChange {
    std::uint64_t object = 0;
    std::shared_ptr<const document::ObjectToken> token;
    float before = 0.0f;
};

// A document setting step that a drag opened (document_setting_steps.cpp).
struct OpenSettingStep;

// Which tool is current in a tool stage, as the keyboard selection commands
// need it to pick an element kind.
struct CurrentTool {
    std::uint8_t tool = 0;
    std::uint8_t uv_pick_mode = 0;  // the pack stage's pick tool: 0 corners, 1 islands
};
// `tool_stage` is a stage index (document/stage.h).
using CurrentToolSource = std::function<std::optional<CurrentTool>(const AppState&, std::uint8_t tool_stage)>;

// What gestures have opened and not closed yet, and the marks that later
// work of the frame consumes. Each open change is also the history's open
// change, which closes it into one step.
struct OpenChanges {
    std::optional<CageOffsetDrag> cage_offset_drag;
    bool occlusion_tweak = false;  // the occlusion depth is being adjusted
    std::optional<DepthChange> depth_change;
    std::shared_ptr<OpenSettingStep> setting_step;
    // Raised by edits that make a fill request due; the frame update marks
    // the inference dirty and lowers it.
    bool inference_due = false;
    // Raised when the user closes the inference tutorial; the frame update
    // stores the setting and lowers it.
    bool tutorial_dismissed = false;
    // Which tool the selection commands count as current; empty: the tool
    // path's own choice (tests install their own).
    CurrentToolSource selection_tool_source;
};

// Panel state the dispatcher only stores and toggles; the panels read it.
struct DocumentPanelState {
    bool stage_swap = false;
    std::uint8_t panel_choice = 255;  // 255: none
    std::uint8_t texture_set_panel_mode = 0;
    std::uint8_t export_panel_mode = 0;
    std::uint64_t statistics_mask = 0;  // one bit per statistic of the stats panel
};

struct DocumentSide {
    // Objects an import into a new document left for it: recorded as
    // "Import Mesh" once the new document exists, dropped when it does not
    // come.
    std::optional<std::vector<document::Object>> pending_import;

    inference::requests::InferenceRequests inference;
    // The inference service; null when the program runs without one (no
    // request is sent). Dropping it cancels what is pending and joins its
    // worker.
    std::unique_ptr<inference::requests::InferenceChannel> inference_channel;

    DocumentPanelState panels;

    // The tools' shared state: the mesh clone being placed and the UV
    // Distribute preview.
    std::optional<uv::MeshClone> mesh_clone;
    uv::DistributeState distribute;
    // The Poly Fill preview (none: no preview) and the mode it fills in.
    std::optional<tools::PolyFillTopologyState> poly_fill_preview;
    tools::PolyFillMode poly_fill_mode = tools::PolyFillMode::Grid;
    // Where the brush under the pointer is, for the renderer.
    tools::BrushCursor brush_cursor;
    // What the idle tool finds under the pointer that the renderer shows.
    tools::HoverDisplay hover_display;

    // The appearance last applied (theme variant and the platform's dark
    // flag); a change re-applies the theme colours.
    std::optional<std::pair<std::optional<toolkit::ThemeVariant>, bool>> applied_appearance;
    bool system_dark = false;  // the platform's appearance, set by the shell

    // Set by anything that wants the next frame drawn (consumed by update).
    bool redraw_requested = false;

    OpenChanges open_changes;
    // Set when the frame update changed what the views show (a finished
    // import); the shell then has every layer rebuilt.
    bool views_stale = false;
    // A confirmed import is being built; the next confirmation waits for it
    // (a read may run meanwhile). Cleared once the import queue is idle.
    bool import_building = false;
    // Set by the shell while a window of the program's own covers the main
    // window and takes its input (the tutorial): notifications do not age
    // then, and once it is lowered they are shown for their whole time.
    bool notices_held = false;
    bool notices_were_held = false;
};

}  // namespace tv::appstate
