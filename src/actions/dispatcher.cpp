// The document-message dispatcher: the handling of each alternative and the
// post-message updates (see dispatcher.h). Handlers are the overloads of
// Dispatch::handle; an alternative without one takes the "not handled yet"
// path, so a message is never dropped without a trace while the action
// handlers are still being written.

#include "actions/dispatcher.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include "actions/internal/handlers.h"
#include "actions/internal/uv_messages.h"
#include "appstate/bake_requests.h"
#include "appstate/import_outcomes.h"
#include "base/log.h"
#include "document/files/debug_save.h"
#include "formatio/import/import_queue.h"
#include "view/viewport_state.h"

namespace tv::actions {

namespace {

using appstate::AppState;

appstate::DocumentState document_of(AppState& state) { return {state.model, state.history}; }

struct Dispatch {
    AppState& state;
    const TaskContext* tasks;

    // --- Notices that change nothing by themselves ------------------------------
    void handle(const ViewportPointerPressed&) {}
    void handle(const ToolPointerReleased&) {}
    void handle(const SetPendingImportOptions&) {}
    void handle(const NoOp115&) {}
    void handle(const NoOp136&) {}
    // Kept in the type for the producers that post it; it has no handling.
    void handle(const Unimplemented&) {}

    // --- Export settings and import -----------------------------------------------
    void handle(const SetSceneFormat& m) {
        if (!document::variant_from_index<document::SceneFormat>(static_cast<std::uint64_t>(m.format))) {
            internal::refuse_unknown_value(state);
            return;
        }
        auto& config = state.model.export_configuration;
        const auto texture = config.texture_format.value;
        const bool texture_unsupported =
            m.format == document::SceneFormat::Gltf &&
            (texture == document::ImageFormat::Tiff || texture == document::ImageFormat::Exr);
        if (config.scene_format.value == m.format && !texture_unsupported) return;
        internal::ActionContext context{state, tasks};
        auto step = internal::open_model_step(context, "Change Scene Format");
        if (!step) return;
        config.scene_format = m.format;
        if (texture_unsupported) config.texture_format = document::ImageFormat::Png;
        context.push(std::move(step));
    }

    // Reading and building run on the state's import queue; the frame
    // update applies their outcomes.
    void handle(const ImportSceneFile& m) {
        if (m.path) appstate::start_import_read(state, *m.path, m.options);
    }

    void handle(const ConfirmImport&) { appstate::start_import_build(state); }

    void handle(const CancelImport&) { formatio::cancel_import(state.pending_imports); }

    // --- Objects and texture sets -------------------------------------------------
    void handle(const SetTextureSetMultiObjectMode& m) {
        if (m.texture_set >= state.model.texture_sets.size()) return;
        const auto mode = document::variant_from_index<document::MultiObjectMode>(m.mode);
        if (!mode) {
            internal::refuse_unknown_value(state);
            return;
        }
        if (state.model.texture_sets[m.texture_set].multi_object_mode == *mode) return;
        internal::ActionContext context{state, tasks};
        auto step = internal::open_model_step(context, "Change Multi-Object Mode");
        if (!step) return;
        state.model.texture_sets[m.texture_set].multi_object_mode = *mode;
        context.push(std::move(step));
        view::invalidate_view_cache(state.viewports, "SceneTextureSetSetMultiObjectMode");
    }

    // --- Bakes --------------------------------------------------------------------
    std::optional<appstate::BakeServices> bake_services() {
        if (!tasks) return std::nullopt;
        return appstate::BakeServices{tasks->tasks, state.notifications, state.controller.translate};
    }
    void handle(const BakeObject& m) {
        if (auto services = bake_services()) appstate::bake_object(state.model, m.object, *services);
    }
    void handle(const BakeTextureSet& m) {
        if (auto services = bake_services()) appstate::bake_texture_set_objects(state.model, m.texture_set, *services);
    }
    void handle(const BakeAllTextureSets&) {
        if (auto services = bake_services()) appstate::bake_all_texture_sets(state.model, *services);
    }

    // --- Panel state ----------------------------------------------------------------
    void handle(const ToggleStageSwap&) { state.document_side.panels.stage_swap ^= true; }
    void handle(const ToggleDisplayChoice& m) {
        auto& choice = state.document_side.panels.panel_choice;
        choice = choice == m.value ? 255 : m.value;
    }
    void handle(const SetTextureSetPanelMode& m) { state.document_side.panels.texture_set_panel_mode = m.value; }
    void handle(const SetExportPanelMode& m) { state.document_side.panels.export_panel_mode = m.value; }
    void handle(const ToggleStatistic& m) { state.document_side.panels.statistics_mask ^= m.mask; }

    // --- Debug save -------------------------------------------------------------------
    void handle(const WriteDebugSave&) { document::write_debug_save(state.model); }
    // Like opening a document: it asks before replacing unsaved work, and
    // the loaded document has no file, so Save cannot overwrite the file
    // the replaced document came from.
    void handle(const LoadDebugSave&) {
        auto loaded = document::load_debug_save();
        if (!loaded) return;
        state.controller.request_replacement(std::move(*loaded), appstate::is_unsaved(state.history));
        auto processed = state.controller.process_request(document_of(state));
        if (!processed) base::log_error("Document controller error: {}", document::message(processed.error()));
    }

    // --- UV, mesh clone and packing (uv_messages.cpp) ---------------------------------
    template <class T>
    requires requires(AppState& s, const T& m) { internal::handle_uv(s, nullptr, m); }
    void handle(const T& m) { internal::handle_uv(state, tasks, m); }

    // --- The action groups (actions/internal/handlers.h) ---------------------------
    template <class T>
    requires requires(internal::ActionContext& c, const T& m) { internal::handle_action(c, m); }
    void handle(const T& m) {
        internal::ActionContext context{state, tasks};
        internal::handle_action(context, m);
    }
};

template <class T>
concept HasHandler = requires(Dispatch& d, const T& m) {
    d.handle(m);
};

template <std::size_t... I>
constexpr std::array<bool, kDocumentMessageCount> handled_table(std::index_sequence<I...>) {
    return {HasHandler<std::variant_alternative_t<I, DocumentMessagePayload>>...};
}
constexpr auto kHandled = handled_table(std::make_index_sequence<kDocumentMessageCount>{});

void not_handled_yet(const DocumentMessage& message) {
    // Once per kind of message and process.
    static std::array<std::once_flag, kDocumentMessageCount> logged;
    std::call_once(logged[message.index()], [&] {
        base::log_error("[Message] No handler in this build for {}", discriminant_text(message));
    });
}

constexpr std::size_t kViewOnly[] = {0, 1, 2, 3, 4, 5, 22, 23, 24, 25, 26, 112, 113, 117, 118, 137};

// The messages of a cage-offset drag and of a UV Distribute preview, which
// carry their open change on or end it themselves.
bool is_open_change_message(std::size_t alternative) {
    constexpr std::size_t kOpenChange[] = {
        message_index<BeginCageOffsetDrag>(),    message_index<UpdateCageOffsetDrag>(),
        message_index<SetCageOffset>(),          message_index<ApplyUvDistribute>(),
        message_index<CancelUvDistribute>(),     message_index<SetDistributeLayout>(),
        message_index<SetDistributeKeepScale>(), message_index<SetDistributeKeepRotation>()};
    return std::find(std::begin(kOpenChange), std::end(kOpenChange), alternative) != std::end(kOpenChange);
}

}  // namespace

bool is_view_only(std::size_t alternative) {
    return std::find(std::begin(kViewOnly), std::end(kViewOnly), alternative) != std::end(kViewOnly);
}

bool is_handled(std::size_t alternative) { return alternative < kDocumentMessageCount && kHandled[alternative]; }

void handle_document_message(AppState& state, const DocumentMessage& message, const TaskContext* tasks) {
    // A change that runs over several messages (a cage-offset drag) becomes
    // its own step before another message can change what it recorded.
    if (!is_view_only(message.index()) && !is_open_change_message(message.index())) {
        state.history.finish_open_change();
    }
    {
        // The handling consumes a copy; the original names the message in
        // the log below.
        DocumentMessage copy = message;
        Dispatch dispatch{state, tasks};
        std::visit(
            [&](auto& alternative) {
                if constexpr (HasHandler<std::decay_t<decltype(alternative)>>) {
                    dispatch.handle(alternative);
                } else {
                    not_handled_yet(message);
                }
            },
            copy.payload);
    }
    if (!is_view_only(message.index())) {
        view::invalidate_view_cache(state.viewports, "post_message_view_cache_updates");
        base::log_info("[Message] Cleared view caches after processing message: {}", discriminant_text(message));
    }
    state.apply_theme_colors();
    state.update_object_meshes();
}

}  // namespace tv::actions
