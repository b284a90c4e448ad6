#pragma once

// Pieces of the GLB writer shared between its files and its tests.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "formatio/import/scene.h"

namespace tv::formatio::gltf {

// Triangulates `mesh` (fans; faces under three corners dropped), splits it
// by material in ascending material order, expands every corner into its
// own vertex and appends POSITION, NORMAL, TEXCOORD_0, COLOR_0, TANGENT
// (when the mesh has tangents) and indices to `buffer`, with one buffer view
// and one accessor each. Returns the primitive objects. Fails with
// InvalidExport when a count passes 32 bits or the buffer would pass
// `byte_limit`.
std::expected<nlohmann::json, SceneIoError> write_buffers(const MeshArrays& mesh, std::vector<std::uint8_t>& buffer,
                                                          nlohmann::json& buffer_views, nlohmann::json& accessors,
                                                          std::uint64_t byte_limit);

// The text of a GLB that would not fit its 32-bit length fields.
inline constexpr const char* kGlbTooLarge = "GLB file would exceed 4 GiB";

// The GLB container around `json_text` (padded with spaces) and `binary`
// (a multiple of 4 bytes); InvalidExport kGlbTooLarge when the total length
// does not fit in 32 bits.
std::expected<std::vector<std::uint8_t>, SceneIoError> build_glb(const std::string& json_text,
                                                                 const std::vector<std::uint8_t>& binary);

// Total GLB length for the given chunk sizes, or nothing past 2^32 - 1.
std::optional<std::uint32_t> glb_length(std::uint64_t json_length, std::uint64_t binary_length);

// Every byte outside A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string percent_encode(std::string_view name);

}  // namespace tv::formatio::gltf
