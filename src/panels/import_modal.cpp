/*
 * Builds the modal for the first queued mesh import, and the file dialog that feeds the queue.
 * ImportMeshModal::view reads the queue on each rebuild and hands its front entry to
 * import_modal_element, which puts the column of summary, options and buttons into the centred
 * panel. The controls don't write to the entry: they post messages, PropertyChange for an option
 * and ConfirmImport or CancelImport for the buttons, and a later rebuild shows the result.
 * choose_meshes_to_import posts an ImportSceneFile for each chosen file.
 */
#include "panels/import_modal.h"

#include <filesystem>

#include "actions/document_message.h"
#include "appstate/app_state.h"
#include "appstate/messages.h"
#include "panels/blocks/internal/buttons.h"
#include "panels/blocks/internal/count_format.h"
#include "panels/blocks/internal/rows.h"
#include "panels/element_presets.h"
#include "panels/panel_texts.h"
#include "toolkit/dialog_requests.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/choice_group.h"

namespace tv::panels {
namespace {

using toolkit::Element;
namespace w = toolkit::widgets;


// Two choices in a column; the second stands for the option being on. A
// choice posts a PropertyChange of the option's id, which the state stores
// into the queued import.
Element option_selector(const formatio::ImportToggle& option, std::string_view off, std::string_view on) {
    // Copied out so that the callback holds the id itself and not a reference to an option in the
    // queue, which is locked only while the view is built.
    const std::uint64_t id = option.id;
    auto post = std::make_shared<const std::function<toolkit::Effects(bool)>>(
        [id](bool value) { return toolkit::Effects::message(std::make_unique<appstate::PropertyChange>(id, value)); });
    // The bool beside each text is the value its choice passes to `post`, and option.value selects
    // the current one.
    std::vector<w::ChoiceGroup::Item> items{w::ChoiceGroup::TextItem{std::string(off), false},
                                            w::ChoiceGroup::TextItem{std::string(on), true}};
    return Element(
        std::make_unique<w::ChoiceGroup>(toolkit::ContainerKind::Column, 0, std::move(items), post, option.value));
}

// The switch posts the value after its flip.
Element property_toggle(const formatio::ImportToggle& option) {
    const std::uint64_t id = option.id;
    w::ValueSettings settings;
    // The callback reads the id back from the record, so it must be set here for the change to
    // reach this option.
    settings.record.id = id;
    settings.callbacks[2] = std::make_shared<const std::function<toolkit::MessagePtr(const w::ValueRecord&)>>(
        [](const w::ValueRecord& record) -> toolkit::MessagePtr {
            // The record holds the switch as a number, so 0.0 posts false and any other value,
            // such as 1.0, posts true.
            return std::make_unique<appstate::PropertyChange>(record.id, record.value != 0.0);
        });
    Element toggle(std::make_unique<w::Switch>(std::move(settings), option.value));
    toggle.with_id("mesh_import_settings.normalize_scale");
    // The row keeps the switch at its own width where the value column is
    // wider.
    Element holder = Element::container(toolkit::ContainerKind::Row);
    holder.children.push_back(std::move(toggle));
    return holder;
}

// A labelled row over the panel's whole width, named by its English label.
Element option_row(const appstate::Translate& translate, PanelText label, Element value) {
    Element row = labeled_value_row(translated(translate, label), std::move(value));
    row.with_id(label.english);
    row.expand[0] = true;
    return row;
}

Element panel_column(const formatio::PendingImport& pending, const appstate::Translate& translate) {
    const formatio::ImportOptions& options = pending.options;
    const auto text = [&translate](PanelText t) { return translated(translate, t); };
    Element column = Element::container(toolkit::ContainerKind::Column);
    column.expand[0] = true;
    column.children.push_back(w::label(text(texts::kImportTitle), 0));
    column.children.push_back(w::label(pending.name));
    column.children.push_back(w::label(import_summary(pending, translate)));
    column.children.push_back(separator());
    // In both selectors the first text stands for false: high poly target when as_edit_mesh is
    // off, current document when new_document is off.
    column.children.push_back(option_row(translate, texts::kImportUsage,
                                         option_selector(options.as_edit_mesh, text(texts::kImportHighPolyTarget),
                                                         text(texts::kImportEditMesh))));
    column.children.push_back(option_row(translate, texts::kImportTarget,
                                         option_selector(options.new_document, text(texts::kImportCurrentDocument),
                                                         text(texts::kImportNewDocument))));
    column.children.push_back(
        option_row(translate, texts::kImportNormalizeScale, property_toggle(options.normalize_scale)));
    column.children.push_back(separator());
    Element buttons = Element::container(toolkit::ContainerKind::Row);
    buttons.children.push_back(
        message_button(text(texts::kImportDiscard), actions::DocumentMessage(actions::CancelImport{}))
            .with_id("import_discard"));
    buttons.children.push_back(
        message_button(text(texts::kImportConfirm), actions::DocumentMessage(actions::ConfirmImport{}))
            .with_id("import_confirm"));
    column.children.push_back(std::move(buttons));
    return column;
}

}  // namespace

// Sums over all meshes, then translates in two passes: each count becomes its own phrase with its
// own singular or plural, and the three phrases fill the summary pattern. With two meshes of 700
// and 534 vertices the vertex phrase gets 1234, grouped by format_thousands, while the object
// phrase gets a plain 2.
std::string import_summary(const formatio::PendingImport& pending, const appstate::Translate& translate) {
    std::uint64_t vertices = 0;
    std::uint64_t faces = 0;
    for (const formatio::MeshArrays& mesh : pending.meshes) {
        vertices += mesh.vertex_count();
        faces += mesh.face_count();
    }
    // The object count is written without thousands separators.
    const auto count = [&translate](std::uint64_t n, bool grouped, PanelText one, PanelText many) {
        const std::string digits = std::to_string(n);
        const std::pair<std::string_view, std::string> value[] = {
            {"count", grouped ? format_thousands(digits) : digits}};
        // Only exactly 1 takes the singular, so 0 uses the plural text.
        return translated(translate, n == 1 ? one : many, value);
    };
    const std::pair<std::string_view, std::string> counts[] = {
        {"objects", count(pending.meshes.size(), false, texts::kImportObjectsOne, texts::kImportObjectsMany)},
        {"vertices", count(vertices, true, texts::kImportVerticesOne, texts::kImportVerticesMany)},
        {"faces", count(faces, true, texts::kImportFacesOne, texts::kImportFacesMany)},
    };
    return translated(translate, texts::kImportSummary, counts);
}

// Clones because panel_column passes temporaries, which end with the call while the button's
// effect lives on.
Element message_button(std::string_view label, const toolkit::Message& message) {
    return Button::dialog(label, toolkit::Effects::message(message.clone()));
}

Element import_modal_element(const formatio::PendingImport& pending, const appstate::Translate& translate) {
    Element backdrop = centred_modal_panel(panel_column(pending, translate));
    return std::move(backdrop).with_id("import_mesh_modal");
}

// Returns an empty list, not nullopt, whenever there is nothing to show: no state, a state of
// another type, no queue, a failed read or an empty queue.
std::optional<std::vector<Element>> ImportMeshModal::view(const toolkit::UpdateContext& ctx) {
    std::vector<Element> roots;
    auto* state = ctx.state ? dynamic_cast<appstate::AppState*>(ctx.state) : nullptr;
    if (!state || !state->pending_imports) return roots;
    // Must stay alive past the call below, since front() is a reference into the locked queue.
    auto queue = state->pending_imports->read();
    if (!queue || (**queue).empty()) return roots;
    // Every text is copied into the elements while the lock is held.
    roots.push_back(import_modal_element((**queue).front(), state->controller.translate));
    return roots;
}

// The layer can stay open all the time, because its widget yields no elements while the queue is
// empty.
toolkit::LayerDesc import_modal_layer() {
    toolkit::LayerDesc layer;
    layer.name = "Import Mesh Modal";
    layer.root = std::make_unique<ImportMeshModal>();
    return layer;
}

toolkit::Effects choose_meshes_to_import() {
    toolkit::OpenFilesRequest request;
    request.multiple = true;
    request.on_result = [](std::vector<std::filesystem::path> files) {
        std::vector<toolkit::MessagePtr> messages;
        // One message per file, in the order the dialog gives them; an empty choice posts nothing.
        for (const std::filesystem::path& file : files) {
            actions::ImportSceneFile import;
            import.path = std::make_shared<const std::string>(file.string());
            messages.push_back(std::make_unique<actions::DocumentMessage>(std::move(import)));
        }
        return messages;
    };
    return toolkit::open_file_dialog(std::move(request));
}

}  // namespace tv::panels
