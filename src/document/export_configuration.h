#pragma once

// The export choices of a document. Each field carries a property id; a
// default record (the configuration of a new document) draws 8 ids in field
// order.

#include <array>
#include <string_view>

#include "document/enums.h"
#include "document/property.h"

namespace tv::document {

struct ExportConfiguration {
    Property<ExportSource> export_source{ExportSource::Scene};
    Property<ObjectGrouping> object_grouping{ObjectGrouping::TextureSet};
    Property<bool> apply_symmetry{true};
    Property<TopologyProcessing> topology_processing{TopologyProcessing::Original};
    Property<TextureSetOuput> texture_set_output{TextureSetOuput::SingleBundledTexture};
    Property<FileOutput> file_output{FileOutput::SingleFile};
    Property<SceneFormat> scene_format{SceneFormat::WavefrontObj};
    Property<ImageFormat> texture_format{ImageFormat::Png};

    friend bool operator==(const ExportConfiguration&, const ExportConfiguration&) = default;
};

inline constexpr std::array<std::string_view, 8> kExportConfigurationFieldNames = {
    "export_source",      "object_grouping", "apply_symmetry", "topology_processing",
    "texture_set_output", "file_output",     "scene_format",   "texture_format"};

}  // namespace tv::document
