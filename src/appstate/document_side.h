#pragma once

// The application state's document side: what the document controller, the
// per-frame update and the document-message dispatcher keep between frames
// beyond the document itself.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "appstate/inference_requests.h"
#include "document/object.h"
#include "toolkit/theme.h"
#include "tools/brush_cursor.h"
#include "tools/hover_display.h"
#include "tools/poly_fill.h"
#include "uv/unwrap_tasks/mesh_clone.h"
#include "uv/unwrap_tasks/uv_distribute.h"

namespace tv::appstate {

// Raised by the inference tutorial view when the user asks not to see it
// again; the frame update stores the setting.
std::atomic<bool>& inference_tutorial_dismissed();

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

    appstate::InferenceRequests inference;
    // The inference service; null when the program runs without one (no
    // request is sent). Dropping it cancels what is pending and joins its
    // worker.
    std::unique_ptr<appstate::InferenceChannel> inference_channel;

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
    // Set when the frame update changed what the views show (a finished
    // import); the shell then has every layer rebuilt.
    bool views_stale = false;
    // A confirmed import is being built; the next confirmation waits for it
    // (a read may run meanwhile). Cleared once the import queue is idle.
    bool import_building = false;
};

}  // namespace tv::appstate
