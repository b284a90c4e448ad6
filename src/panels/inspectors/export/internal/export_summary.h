#pragma once

// What the export section says about the export the current settings would
// run: the files it would write, counted by kind, and the one-line summary
// ("3 files: 1 OBJ, 1 MTL, 1 PNG"), or why it cannot run.

#include <cstddef>
#include <optional>
#include <string>

#include "appstate/document_controller.h"
#include "document/model.h"
#include "formatio/export/export_plan.h"

namespace tv::panels {

struct ExportSummary {
    std::size_t scene_files = 0;
    std::size_t material_files = 0;
    std::size_t texture_files = 0;
    // Images carried inside glTF scene files.
    std::size_t embedded_textures = 0;
    document::SceneFormat scene_format = document::SceneFormat::WavefrontObj;
    document::ImageFormat texture_format = document::ImageFormat::Png;
    // The display text of the first problem the plan's check found.
    std::optional<std::string> failure;

    std::size_t file_total() const { return scene_files + material_files + texture_files; }
};

// Counts the distinct file names of `plan`; a name that two entries share
// counts once, as the kind named last (texture files, then per output its
// textures, its material file and its scene file).
ExportSummary summarize_export_plan(const formatio::ExportPlan& plan, const document::ExportConfiguration& config);

// Plans and checks the export of `model` with its own configuration.
ExportSummary summarize_export(const document::Model& model);

// The status line: the failure, "No files to export", or the summary. With
// an empty `translate`, the English text.
std::string export_status_text(const ExportSummary& summary, const appstate::Translate& translate);

// "2 embedded textures"; empty when there are none.
std::string embedded_textures_text(const ExportSummary& summary, const appstate::Translate& translate);

}  // namespace tv::panels
