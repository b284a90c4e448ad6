/*
 * Builds the vertex, edge and face editing blocks: a bar of action buttons above the selection
 * panel. The three public functions differ only in the element kind and a list of entries, which
 * edit_block turns into widgets. A button's entry keeps a function that makes its effects from an
 * object index, and it runs only when the active object has something selected of that kind. With
 * nothing selected the bar is left out and the panel remains.
 */
#include "panels/control/internal/element_edit_blocks.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "actions/document_message.h"
#include "panels/control/internal/control_texts.h"
#include "panels/control/internal/option_layout.h"
#include "panels/control/internal/selection_panel.h"
#include "panels/main_window/chrome.h"
#include "toolkit/widget.h"

namespace tv::panels::control {

namespace {

using appstate::AppState;
using toolkit::Element;
using namespace texts;

// One entry of an actions bar: a button, or a 10 px gap (`id` empty).
struct ActionEntry {
    PanelText label{"", ""};
    std::string_view id;
    std::function<toolkit::Effects(std::uint64_t object)> post;
};

template <class Message>
ActionEntry button(PanelText label, std::string_view id) {
    // Message must be buildable from one object index in nested braces, as Message{{object}} does.
    // An action with a different shape needs its own entry function, as clone_button shows.
    return {label, id, [](std::uint64_t object) {
                return toolkit::Effects::message(chrome::document_message(Message{{object}}));
            }};
}

// All members stay at their defaults, and the empty id is what edit_block recognises as a gap. A
// real button must therefore have an id.
ActionEntry gap() { return {}; }

// The clone is made from the active object's selected faces and placed
// with its own tool; the message names no object.
ActionEntry clone_button() {
    return {kFaceClone, "action::face_clone",
            [](std::uint64_t) { return toolkit::Effects::message(chrome::document_message(actions::StartMeshClone{})); }};
}

Element gap_element() {
    Element spacer(std::make_unique<toolkit::EmptyWidget>());
    spacer.expand[1] = true;
    return std::move(at_least(spacer, 10, 0));
}

// The active object's index and its selected count of `kind`, when both
// exist.
std::optional<std::uint64_t> object_with_selection(const AppState& app, ElementKind kind) {
    const auto index = app.model.active_object;
    if (!index || *index >= app.model.objects.size()) return std::nullopt;
    const editmesh::MeshStats& stats = app.model.objects[*index].stats;
    // Every kind other than Vertices and Edges falls to the face count, so a new caller with
    // another kind would be judged by its selected faces.
    const std::uint64_t count = kind == ElementKind::Vertices ? stats.selected_vertices
                              : kind == ElementKind::Edges    ? stats.selected_edges
                                                              : stats.selected_faces;
    if (count == 0) return std::nullopt;
    return index;
}

Element edit_block(const AppState& app, ElementKind kind, const std::vector<ActionEntry>& entries) {
    std::vector<Element> buttons;
    // The loop is skipped as a whole without a selection, gaps included, so the bar gets an empty
    // list and not a row of bare spacers.
    if (const std::optional<std::uint64_t> index = object_with_selection(app, kind)) {
        for (const ActionEntry& entry : entries) {
            if (entry.id.empty()) {
                buttons.push_back(gap_element());
                continue;
            }
            // The entry's post runs here, while the block is built, and not on the press; the
            // button is handed finished effects for the index found now.
            buttons.push_back(action_button(translated(app, entry.label), entry.id, entry.post(*index)));
        }
    }
    Element column = unit_column();
    if (std::optional<Element> bar = actions_bar(std::move(buttons))) column.children.push_back(std::move(*bar));
    column.children.push_back(selection_panel(app, kind));
    return column;
}

}  // namespace

Element vertex_edit_block(const AppState& app) {
    return edit_block(app, ElementKind::Vertices,
                      {button<actions::RelaxVertices>(kRelax, "action::vertex_relax"),
                       button<actions::SnapVertices>(kSnap, "action::vertex_snap"), gap(),
                       button<actions::DeleteVertices>(kElementDelete, "action::elemdelete")});
}

Element edge_edit_block(const AppState& app) {
    return edit_block(app, ElementKind::Edges,
                      {button<actions::BridgeEdges>(kEdgeBridge, "action::edge_bridge"),
                       button<actions::BridgeEdgeNext>(kEdgeBridgeNext, "action::edge_bridgenext"), gap(),
                       button<actions::DetachEdges>(kEdgeDetach, "action::edge_detach"), gap(),
                       button<actions::DissolveEdges>(kEdgeDissolve, "action::edge_dissolve"),
                       button<actions::DeleteEdges>(kElementDelete, "action::elemdelete")});
}

Element face_edit_block(const AppState& app) {
    return edit_block(app, ElementKind::Faces,
                      {button<actions::SubdivideFaces>(kFaceSubdivide, "action::face_subdivide"),
                       button<actions::PokeFaces>(kFacePoke, "action::face_poke"),
                       button<actions::TriangulateFaces>(kFaceTriangulate, "action::face_triangulate"), gap(),
                       clone_button(), gap(), button<actions::DeleteFaces>(kElementDelete, "action::elemdelete")});
}

}  // namespace tv::panels::control
