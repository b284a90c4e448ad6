/*
 * Turns an export plan into counts of files by kind, and those counts into the inspector's short
 * texts. A map keyed by file name merges the plan's entries first, so the counts cover distinct
 * files; the plan's validity is checked after the counting. The two text functions work from the
 * finished summary alone, so one summary can feed both without planning again.
 */
#include "panels/inspectors/export/internal/export_summary.h"

#include <algorithm>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "formatio/export/plan_checks.h"
#include "panels/inspectors/export/internal/export_texts.h"

namespace tv::panels {
namespace {

namespace et = export_texts;

enum class FileKind : std::uint8_t { Scene, Material, Texture };

// What a file name stands for once the plan is merged; embedded stays 0 for anything but a glTF
// scene.
struct FileEntry {
    FileKind kind = FileKind::Texture;
    std::size_t embedded = 0;
};

std::string_view scene_tag(document::SceneFormat format) {
    switch (format) {
        case document::SceneFormat::WavefrontObj: return "OBJ";
        case document::SceneFormat::Gltf: return "GLB";
        case document::SceneFormat::Stl: return "STL";
    }
    // Catches a value outside the cases above, which would otherwise run off the end of the
    // function and be undefined behaviour.
    return "OBJ";
}

std::string_view texture_tag(document::ImageFormat format) {
    switch (format) {
        case document::ImageFormat::Png: return "PNG";
        case document::ImageFormat::Jpg: return "JPG";
        case document::ImageFormat::Tiff: return "TIFF";
        case document::ImageFormat::Exr: return "EXR";
    }
    return "EXR";
}

}  // namespace

ExportSummary summarize_export_plan(const formatio::ExportPlan& plan, const document::ExportConfiguration& config) {
    ExportSummary summary;
    summary.scene_format = config.scene_format.value;
    summary.texture_format = config.texture_format.value;
    const bool gltf = summary.scene_format == document::SceneFormat::Gltf;

    std::map<std::string, FileEntry> files;
    // Assignment through operator[] replaces an earlier entry, so the order of these steps decides
    // the kind of a shared name; emplace would keep the first one instead.
    for (const formatio::ImagePlan& image : plan.images) files[image.file_name] = {FileKind::Texture, 0};
    for (const formatio::OutputPlan& output : plan.outputs) {
        const formatio::OutputDescriptor& d = output.descriptor;
        for (const formatio::ExternalTextureBinding& binding : d.external_bindings)
            files[binding.file_name] = {FileKind::Texture, 0};
        if (d.material_file_name) files[*d.material_file_name] = {FileKind::Material, 0};
        // Textures without an external file count as carried by the scene file. With three planned
        // textures, one of them external, carried is 2; it is kept for glTF and becomes 0 for the
        // other formats.
        const auto carried = static_cast<std::size_t>(
            std::ranges::count_if(output.textures, [](const formatio::PlannedTexture& t) { return !t.external; }));
        files[d.scene_file_name] = {FileKind::Scene, gltf ? carried : 0};
    }
    for (const auto& [name, entry] : files) {
        switch (entry.kind) {
            case FileKind::Scene:
                ++summary.scene_files;
                summary.embedded_textures += entry.embedded;
                break;
            case FileKind::Material: ++summary.material_files; break;
            case FileKind::Texture: ++summary.texture_files; break;
        }
    }
    // A failed check leaves the counts filled in, so a reader has to look at failure before using
    // the numbers.
    if (auto valid = formatio::validate_export_plan(plan); !valid)
        summary.failure = formatio::display_text(valid.error());
    return summary;
}

// One configuration goes into both the plan and the summary, which keeps the format tags in step
// with the planned files.
ExportSummary summarize_export(const document::Model& model) {
    return summarize_export_plan(formatio::plan_export_files(model, model.export_configuration),
                                 model.export_configuration);
}

// The failure serves as a flag here: a fixed sentence is shown in place of its text, whatever the
// counts are. One OBJ scene, one material and two PNG textures give count 4 and files "1 OBJ, 1
// MTL, 2 PNG".
std::string export_status_text(const ExportSummary& summary, const appstate::Translate& translate) {
    if (summary.failure) return translated(translate, et::kCannotExport);
    const std::size_t total = summary.file_total();
    if (total == 0) return translated(translate, et::kNoFiles);
    std::string files = fmt::format("{} {}", summary.scene_files, scene_tag(summary.scene_format));
    if (summary.material_files != 0) files += fmt::format(", {} MTL", summary.material_files);
    if (summary.texture_files != 0)
        files += fmt::format(", {} {}", summary.texture_files, texture_tag(summary.texture_format));
    // These names have to match the %{count} and %{files} placeholders of the catalog texts.
    const std::pair<std::string_view, std::string> values[] = {{"count", std::to_string(total)}, {"files", files}};
    return translated(translate, total == 1 ? et::kOneFile : et::kManyFiles, values);
}

std::string embedded_textures_text(const ExportSummary& summary, const appstate::Translate& translate) {
    if (summary.embedded_textures == 0) return {};
    const std::pair<std::string_view, std::string> values[] = {{"count", std::to_string(summary.embedded_textures)}};
    return translated(translate, summary.embedded_textures == 1 ? et::kOneEmbedded : et::kManyEmbedded, values);
}

}  // namespace tv::panels
