#include "actions/key_routes.h"

#include <optional>

#include "actions/document_message.h"
#include "appstate/document_controller.h"
#include "document/stage.h"

namespace tv::actions {
namespace {

using appstate::DocumentControllerMessage;
using document::Stage;
using settings::FirePhase;
using settings::KeymapCommand;

// The tools a held key borrows: the press records it for the active stage,
// a short press also makes it the stage's chosen tool.
enum class HeldTool : std::uint8_t { Pencil = 0, Move = 1, Relax = 2, Tweak = 3 };

// The tool a key selects, by its stage and its kind within that stage.
struct StageTool {
    Stage stage;
    std::uint8_t tool;
};

toolkit::MessagePtr controller(DocumentControllerMessage::Kind kind) {
    return std::make_unique<DocumentControllerMessage>(kind);
}

template <typename Alternative>
toolkit::MessagePtr document_message(Alternative alternative) {
    return std::make_unique<DocumentMessage>(std::move(alternative));
}

toolkit::MessagePtr show_stage(Stage stage) {
    ShowStage show;
    show.value = document::stage_byte(stage);
    return document_message(show);
}

toolkit::MessagePtr held_tool(HeldTool tool, FirePhase phase) {
    const auto kind = static_cast<std::uint8_t>(tool);
    if (phase == FirePhase::Press) return document_message(BeginToolPressInActiveStage{kind});
    return document_message(EndToolPressInActiveStage{kind});
}

std::optional<HeldTool> held_tool_of(KeymapCommand command) {
    switch (command) {
        case KeymapCommand::ToolPencil: return HeldTool::Pencil;
        case KeymapCommand::ToolMove: return HeldTool::Move;
        case KeymapCommand::ToolRelax: return HeldTool::Relax;
        case KeymapCommand::ToolTweak: return HeldTool::Tweak;
        default: return std::nullopt;
    }
}

std::optional<StageTool> selected_tool_of(KeymapCommand command) {
    switch (command) {
        case KeymapCommand::ToolRetopoPolybuild: return StageTool{Stage::Retopology, 5};
        case KeymapCommand::ToolRetopoPolyextend: return StageTool{Stage::Retopology, 6};
        case KeymapCommand::ToolRetopoPolycontour: return StageTool{Stage::Retopology, 7};
        case KeymapCommand::ToolRetopoLoop: return StageTool{Stage::Retopology, 8};
        case KeymapCommand::ToolRetopoKnife: return StageTool{Stage::Retopology, 9};
        case KeymapCommand::ToolRetopoPolyfill: return StageTool{Stage::Retopology, 10};
        case KeymapCommand::ToolRetopoVertexEdit: return StageTool{Stage::Retopology, 11};
        case KeymapCommand::ToolRetopoEdgeEdit: return StageTool{Stage::Retopology, 12};
        case KeymapCommand::ToolRetopoFaceEdit: return StageTool{Stage::Retopology, 13};
        case KeymapCommand::ToolUnwrapSeamTool: return StageTool{Stage::Unwrap, 5};
        case KeymapCommand::ToolPackTransformTool: return StageTool{Stage::Pack, 8};
        case KeymapCommand::ToolBakeSharpTool: return StageTool{Stage::Bake, 5};
        default: return std::nullopt;
    }
}

// The commands that act once, on the press.
toolkit::MessagePtr single_command_message(KeymapCommand command) {
    if (std::optional<StageTool> selected = selected_tool_of(command)) {
        SelectStageTool select;
        select.stage = static_cast<std::uint8_t>(document::stage_index(selected->stage));
        select.tool = selected->tool;
        return document_message(select);
    }
    switch (command) {
        case KeymapCommand::DocumentSave: return controller(DocumentControllerMessage::Kind::Save);
        case KeymapCommand::DocumentSaveVersion: return controller(DocumentControllerMessage::Kind::SaveVersion);
        case KeymapCommand::DocumentNew: return controller(DocumentControllerMessage::Kind::New);
        case KeymapCommand::StageRetopo: return show_stage(Stage::Retopology);
        case KeymapCommand::StageUnwrap: return show_stage(Stage::Unwrap);
        case KeymapCommand::StageBake: return show_stage(Stage::Bake);
        case KeymapCommand::ViewportFrameScene: return document_message(FrameAll{});
        case KeymapCommand::ActionDefaultStage: return document_message(RunStageAction{});
        case KeymapCommand::SelectionSelectAll: return document_message(SelectAllActive{});
        case KeymapCommand::SelectionInvert: return document_message(InvertSelectionActive{});
        case KeymapCommand::SelectionDelete: return document_message(DeleteSelectedActive{});
        default: return nullptr;
    }
}

}  // namespace

toolkit::MessagePtr key_command_message(KeymapCommand command, FirePhase phase) {
    if (std::optional<HeldTool> held = held_tool_of(command)) return held_tool(*held, phase);
    if (phase != FirePhase::Press) return nullptr;
    return single_command_message(command);
}

toolkit::MessagePtr camera_key_message(const settings::BindingEvent& event) {
    if (event.kind != settings::BindingEventKind::Button) return nullptr;
    ViewportKey key;
    key.code = event.code;
    key.device = event.is_key ? 1 : 0;
    CameraEvent camera;
    if (event.released) {
        camera.event = ViewportKeyReleased{key};
    } else {
        camera.event = ViewportKeyPressed{key};
    }
    return document_message(camera);
}

}  // namespace tv::actions
