#include "panels/outliner/internal/object_row.h"

#include <filesystem>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "panels/blocks/internal/count_format.h"
#include "panels/blocks/internal/text_labels.h"
#include "panels/editors/text_input_modal.h"
#include "panels/main_window/chrome.h"
#include "panels/outliner/internal/object_dialogs.h"
#include "panels/outliner/internal/outliner_parts.h"
#include "panels/outliner/internal/outliner_texts.h"
#include "toolkit/dialog_requests.h"
#include "toolkit/widgets/icon.h"

namespace tv::panels::outliner {
namespace {

using actions::DocumentMessage;
using actions::TargetPositions;
using toolkit::Effects;
using toolkit::Element;
using toolkit::widgets::MenuList;

constexpr int kToggleWidth = 50;

Element toggle(std::string label, std::string id, bool set, Effects click) {
    Element text = text_label(label, {.align_h = 1});
    text.align[0] = text.align[1] = 1;
    Element button = fixed_size(button_around(std::move(text), std::move(click), 1), kToggleWidth, 0);
    if (set) button.hooks[0].push_back(highlight_mark());
    return std::move(button).with_id(id);
}

Element toggle_row(const appstate::Translate& translate, const document::Object& object, std::uint64_t k) {
    Element row = chrome::row();
    row.children.push_back(toggle(translated(translate, texts::kMute), fmt::format("mute_{}", k),
                                  object.visibility_mute, post_for_object<actions::ToggleObjectMute>(object.token)));
    row.children.push_back(toggle(translated(translate, texts::kSolo), fmt::format("solo_{}", k),
                                  object.visibility_solo, post_for_object<actions::ToggleObjectSolo>(object.token)));
    return row;
}

Effects rename(const appstate::Translate& translate, const document::Object& object) {
    ObjectTokenRef token = object.token;
    auto confirm = std::make_shared<const std::function<toolkit::MessagePtr(const std::string&)>>(
        [token](const std::string& name) {
            return targeted({.object = token}, [name](const TargetPositions& at) {
                return DocumentMessage(actions::SetObjectName{name, at.object});
            });
        });
    return open_text_input_modal(translated(translate, texts::kObjectName), object.name, std::move(confirm));
}

// The open-file dialog whose first chosen file becomes the object's target
// or edit mesh; further files are ignored and a cancel posts nothing.
template <class Alternative>
Effects import_replacing(ObjectTokenRef token) {
    toolkit::OpenFilesRequest request;
    request.on_result = [token](std::vector<std::filesystem::path> files) {
        std::vector<toolkit::MessagePtr> messages;
        if (files.empty()) return messages;
        auto file = std::make_shared<const appstate::PersistentFile>(appstate::PersistentFile::file_system(files[0]));
        messages.push_back(targeted({.object = token}, [file](const TargetPositions& at) {
            Alternative import;
            import.file = file;
            import.object = at.object;
            return DocumentMessage(std::move(import));
        }));
        return messages;
    };
    return toolkit::open_file_dialog(std::move(request));
}

Element menu_button(const appstate::AppState& app, std::uint64_t k) {
    return toolkit::widgets::contextual_menu_button(object_menu_entries(app, k)).with_id(fmt::format("object_menu_{}", k));
}

Element header_row(const appstate::AppState& app, const document::Object& object, std::uint64_t k) {
    Element row = chrome::row();
    row.expand[0] = true;
    Element name = text_label(object.name);
    name.expand[0] = name.expand[1] = true;
    row.children.push_back(std::move(name));
    row.children.push_back(toggle_row(app.controller.translate, object, k));
    row.children.push_back(menu_button(app, k));
    return row;
}

Element info_lines(const appstate::AppState& app, const document::Object& object) {
    const appstate::Translate& translate = app.controller.translate;
    Element column = chrome::column(128);
    column.expand[0] = true;
    const std::pair<std::string_view, std::string> vertices[] = {
        {"count", format_thousands(std::to_string(object.editmesh.source_mesh.vertex_count()))}};
    column.children.push_back(info_line(translated(translate, texts::kEditMeshVertices, vertices)));
    column.children.push_back(info_line(target_line(translate, object)));
    column.children.push_back(info_line(texture_set_line(translate, app.model, object)));
    return column;
}

}  // namespace

std::string target_line(const appstate::Translate& translate, const document::Object& object) {
    if (!object.target) return translated(translate, texts::kTargetNone);
    const auto* pieces = object.target->pieces();
    if (!pieces) return translated(translate, texts::kTargetGaussSplat);
    std::uint64_t triangles = 0;
    for (const auto& piece : *pieces) triangles += piece.indices.size() / 3;
    const std::pair<std::string_view, std::string> count[] = {{"count", format_thousands(std::to_string(triangles))}};
    return translated(translate, texts::kTargetTriangles, count);
}

std::string texture_set_line(const appstate::Translate& translate, const document::Model& model,
                             const document::Object& object) {
    if (!object.texture_set_index) return translated(translate, texts::kTextureSetNone);
    if (*object.texture_set_index >= model.texture_sets.size()) return translated(translate, texts::kTextureSetInvalid);
    const std::pair<std::string_view, std::string> name[] = {
        {"name", model.texture_sets[*object.texture_set_index].name}};
    return translated(translate, texts::kTextureSetNamed, name);
}

std::vector<MenuList::Entry> object_menu_entries(const appstate::AppState& app, std::uint64_t k) {
    const document::Object& object = app.model.objects[k];
    const ObjectTokenRef& token = object.token;
    const auto text = [&app](PanelText t) { return translated(app, t); };
    std::vector<MenuList::Entry> entries;
    entries.reserve(13);
    add_menu_action(entries, text(texts::kRename), rename(app.controller.translate, object));
    add_menu_separator(entries);
    add_menu_action(entries, text(texts::kAssignTextureSet), assign_texture_set_effects(token));
    add_menu_separator(entries);
    add_menu_action(entries, text(texts::kMergeInto), merge_into_effects(token));
    add_menu_action(entries, text(texts::kSplitByComponents), post_for_object<actions::SplitObjectByComponents>(token));
    add_menu_action(entries, text(texts::kSplitByVisibility), post_for_object<actions::SplitObjectByVisibility>(token));
    add_menu_separator(entries);
    if (object.editmesh.source_mesh.face_count() > 0) {
        add_menu_action(entries, text(panels::texts::kSetTargetFromEditMeshButton),
                        post_for_object<actions::SetTargetFromEditMesh>(token));
    }
    add_menu_action(entries, text(texts::kImportReplacingTarget), import_replacing<actions::ImportTargetMesh>(token));
    add_menu_action(entries, text(texts::kImportReplacingEditMesh), import_replacing<actions::ImportEditMesh>(token));
    add_menu_separator(entries);
    add_menu_action(entries, text(texts::kDelete), post_for_object<actions::RemoveObject>(token));
    return entries;
}

Element object_row(const appstate::AppState& app, std::uint64_t k) {
    const document::Object& object = app.model.objects[k];
    Element content = chrome::column();
    content.expand[0] = true;
    content.children.push_back(header_row(app, object, k));
    content.children.push_back(info_lines(app, object));

    Element row = button_around(std::move(content), post_for_object<actions::SelectObject>(object.token), 3);
    row.expand[0] = true;
    // Keyed by the object's identity, so a row keeps its state while its
    // object lives, wherever the object moves in the list.
    row.id = toolkit::element_id(fmt::format("object_row:{}", static_cast<const void*>(object.token.get())));
    if (app.model.active_object == k) row.hooks[0].push_back(highlight_mark());
    if (!object.effective_visibility) row.hooks[0].push_back(hidden_fill());
    return row;
}

}  // namespace tv::panels::outliner
