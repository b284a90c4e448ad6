#pragma once

// The import mesh modal: shows the oldest queued import (file name, "N
// objects, N vertices, N faces") with its options (usage, target, normalize
// scale) and the buttons "Discard" and "Import". It keeps no state: each
// rebuild reads the pending-import queue, and the choices live in the
// queued entry, which a PropertyChange with the option's id updates.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appstate/document_controller.h"
#include "formatio/import/import_queue.h"
#include "toolkit/element.h"
#include "toolkit/layer.h"
#include "toolkit/widget.h"

namespace tv::panels {

// "{} objects, {} vertices, {} faces" in the language of `translate`: the
// vertex and face counts (the faces as read, before triangulation) with
// thousands separators.
std::string import_summary(const formatio::PendingImport& pending, const appstate::Translate& translate = {});

// A text button whose click posts a copy of `message`.
toolkit::Element message_button(std::string_view label, const toolkit::Message& message);

// The modal of `pending`: a dimmed backdrop over the layer holding a 400 px
// panel in its centre, its texts translated by `translate`.
toolkit::Element import_modal_element(const formatio::PendingImport& pending,
                                      const appstate::Translate& translate = {});

// The root widget of the import modal's layer: the modal of the first
// queued import, or nothing for an empty or poisoned queue.
class ImportMeshModal final : public toolkit::Widget {
public:
    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<ImportMeshModal>(); }
    std::optional<std::vector<toolkit::Element>> view(const toolkit::UpdateContext& ctx) override;
};

// The layer the shell opens at start-up above the main layout.
toolkit::LayerDesc import_modal_layer();

// What the import button of the main layout does: an open-file dialog whose
// chosen files are each read and queued for the modal.
toolkit::Effects choose_meshes_to_import();

}  // namespace tv::panels
