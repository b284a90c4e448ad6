/*
 * Turns fired key commands and raw key or button changes into messages for the document side. A
 * constant table holds one route per key command; key_command_message finds the route by the
 * command's value, picks its press or release function and calls it with the input time. Those
 * functions are mostly instances of small templates, so the stage, tool or inspector is fixed at
 * compile time and a route needs nothing but plain function pointers. camera_key_message goes
 * round the table and wraps button events for camera navigation. The code keeps no state between
 * calls.
 */
#include "actions/key_routes.h"

#include <array>

#include "actions/document_message.h"
#include "appstate/document_controller.h"
#include "document/stage.h"

namespace tv::actions {
namespace {

using appstate::DocumentControllerMessage;
using document::Stage;
using settings::FirePhase;
using settings::KeymapCommand;

// A route's message; `input_time` is when the key went down or up.
using MakeMessage = toolkit::MessagePtr (*)(double input_time);

toolkit::MessagePtr controller(DocumentControllerMessage::Kind kind) {
    return std::make_unique<DocumentControllerMessage>(kind);
}

template <typename Alternative>
toolkit::MessagePtr document_message(Alternative alternative) {
    return std::make_unique<DocumentMessage>(std::move(alternative));
}

// The unnamed parameter is there to match MakeMessage; the input time plays no part in a stage
// change.
template <Stage stage>
toolkit::MessagePtr show_stage(double) {
    ShowStage show;
    show.value = document::stage_byte(stage);
    return document_message(show);
}

// A tool of a stage's tool set, by its kind within the set.
template <Stage stage, std::uint8_t tool>
toolkit::MessagePtr select_tool(double) {
    SelectStageTool select;
    // SelectStageTool gets the stage through stage_index, ShowStage through stage_byte, so each
    // conversion has to stay with its own message.
    select.stage = static_cast<std::uint8_t>(document::stage_index(stage));
    select.tool = tool;
    return document_message(select);
}

// The tools a held key borrows: the press records it for the active stage,
// a short press also makes it the stage's chosen tool.
enum HeldTool : std::uint8_t { kPencil = 0, kMove = 1, kRelax = 2, kTweak = 3 };

// Has to carry the same tool id as its end_held partner: the Move key posts tool 1 both when it
// goes down and when it comes up.
template <HeldTool tool>
toolkit::MessagePtr begin_held(double input_time) {
    return document_message(BeginToolPressInActiveStage{.tool = tool, .input_time = input_time});
}

template <HeldTool tool>
toolkit::MessagePtr end_held(double input_time) {
    return document_message(EndToolPressInActiveStage{.tool = tool, .input_time = input_time});
}

// For messages that need no values from the key: the alternative goes out with its default fields.
template <typename Alternative>
toolkit::MessagePtr post(double) {
    return document_message(Alternative{});
}

// The inspector a key opens, or closes when it is the open one.
template <std::uint8_t inspector>
toolkit::MessagePtr toggle_inspector(double) {
    ToggleDisplayChoice toggle;
    toggle.value = inspector;
    return document_message(toggle);
}

// A null function means that the command posts nothing in that phase, and key_command_message then
// returns null.
struct KeyRoute {
    KeymapCommand command;
    MakeMessage press = nullptr;
    MakeMessage release = nullptr;  // press-release commands only
};

constexpr KeyRoute posts(KeymapCommand command, MakeMessage press, MakeMessage release = nullptr) {
    return {command, press, release};
}
// Undo and redo: the application state posts those itself.
constexpr KeyRoute owned_by_state(KeymapCommand command) { return {command}; }

using Kind = DocumentControllerMessage::Kind;
using C = KeymapCommand;

// Every key command, in keymap order, with what it posts.
constexpr std::array<KeyRoute, settings::kKeymapCommandCount> kKeyRoutes = {{
    posts(C::DocumentSave, [](double) { return controller(Kind::Save); }),
    posts(C::DocumentSaveVersion, [](double) { return controller(Kind::SaveVersion); }),
    posts(C::DocumentNew, [](double) { return controller(Kind::New); }),
    owned_by_state(C::DocumentUndo),
    owned_by_state(C::DocumentRedo),
    posts(C::StageRetopo, show_stage<Stage::Retopology>),
    posts(C::StageUnwrap, show_stage<Stage::Unwrap>),
    posts(C::StageBake, show_stage<Stage::Bake>),
    posts(C::InspectorEditMesh, toggle_inspector<0>),
    posts(C::InspectorViewport, toggle_inspector<1>),
    posts(C::InspectorScene, toggle_inspector<2>),
    posts(C::InspectorDocument, toggle_inspector<3>),
    // Without a location both act where the pointer was last, or on the
    // active object.
    posts(C::ViewportActivateObject, post<FocusAtPointer>),
    posts(C::ViewportFrameScene, post<FrameScene>),
    posts(C::ViewportSoloActiveObject, post<ToggleSoloAtPointer>),
    posts(C::ToolPencil, begin_held<kPencil>, end_held<kPencil>),
    posts(C::ToolRelax, begin_held<kRelax>, end_held<kRelax>),
    posts(C::ToolMove, begin_held<kMove>, end_held<kMove>),
    posts(C::ToolTweak, begin_held<kTweak>, end_held<kTweak>),
    posts(C::ActionDefaultStage, post<RunStageAction>),
    posts(C::ToolRetopoPolybuild, select_tool<Stage::Retopology, 5>),
    posts(C::ToolRetopoPolyextend, select_tool<Stage::Retopology, 6>),
    posts(C::ToolRetopoPolycontour, select_tool<Stage::Retopology, 7>),
    posts(C::ToolRetopoLoop, select_tool<Stage::Retopology, 8>),
    posts(C::ToolRetopoKnife, select_tool<Stage::Retopology, 9>),
    posts(C::ToolRetopoPolyfill, select_tool<Stage::Retopology, 10>),
    posts(C::ToolRetopoVertexEdit, select_tool<Stage::Retopology, 11>),
    posts(C::ToolRetopoEdgeEdit, select_tool<Stage::Retopology, 12>),
    posts(C::ToolRetopoFaceEdit, select_tool<Stage::Retopology, 13>),
    posts(C::ToolUnwrapSeamTool, select_tool<Stage::Unwrap, 5>),
    posts(C::ToolPackTransformTool, select_tool<Stage::Pack, 8>),
    posts(C::ToolBakeSharpTool, select_tool<Stage::Bake, 5>),
    posts(C::SelectionSelectAll, post<SelectAllActive>),
    posts(C::SelectionInvert, post<InvertSelectionActive>),
    posts(C::SelectionDelete, post<DeleteSelectedActive>),
}};

// route_of indexes the table by the command's value, so entry i must be the command with value i.
// Two swapped rows fail the comparison at compile time. So does a row missing at the end: its
// entry is filled with command value 0, which differs from its index.
constexpr bool routes_follow_keymap_order() {
    for (std::size_t i = 0; i < kKeyRoutes.size(); ++i) {
        if (static_cast<std::size_t>(kKeyRoutes[i].command) != i) return false;
    }
    return true;
}
static_assert(routes_follow_keymap_order(), "one route per key command, in keymap order");

// There is no range check, so `command` has to be a real command below kKeymapCommandCount.
const KeyRoute& route_of(KeymapCommand command) { return kKeyRoutes[static_cast<std::size_t>(command)]; }

}  // namespace

// A phase other than Press takes the release route. ToolMove gives a begin message and then an end
// message, DocumentSave gives null on release, and DocumentUndo gives null for both.
toolkit::MessagePtr key_command_message(KeymapCommand command, FirePhase phase, double input_time) {
    const KeyRoute& route = route_of(command);
    const MakeMessage make = phase == FirePhase::Press ? route.press : route.release;
    return make != nullptr ? make(input_time) : nullptr;
}

toolkit::MessagePtr camera_key_message(const settings::BindingEvent& event) {
    if (event.kind != settings::BindingEventKind::Button) return nullptr;
    ViewportKey key;
    key.code = event.code;
    // Device 1 is the keyboard and 0 the mouse. The navigation bindings compare both numbers, so a
    // scancode never matches a mouse button of the same code.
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
