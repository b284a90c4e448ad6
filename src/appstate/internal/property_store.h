#pragma once

// Storing a PropertyChange's value into the record that owns its id.

#include <any>
#include <cstdint>

#include "appstate/tool_settings.h"
#include "document/model.h"
#include "formatio/import/import_queue.h"
#include "settings/settings.h"

namespace tv::appstate::internal {

// Each stores the value when one of the record's properties has the id, the
// value has that property's type and differs from it. Returns whether a
// value changed.
bool store_settings(settings::Settings& settings, std::uint64_t id, const std::any& value);
bool store_tool_settings(ToolSettings& tools, std::uint64_t id, const std::any& value);
bool store_model(document::Model& model, std::uint64_t id, const std::any& value);
bool store_editmesh_settings(document::EditmeshSettings& settings, std::uint64_t id, const std::any& value);
bool store_snap_settings(document::SnapSettings& settings, std::uint64_t id, const std::any& value);
bool store_bake_settings(document::BakeSettings& settings, std::uint64_t id, const std::any& value);
bool store_import_options(formatio::ImportOptions& options, std::uint64_t id, const std::any& value);

}  // namespace tv::appstate::internal
