#pragma once

// The unit enumerations of the document records. Files write a variant by
// its name and read it by name or by index, so both are part of the format:
// the index is the declaration order, and the names below are spelt letter
// for letter as files spell them. EnumInfo<E> gives each enumeration's
// type name (as used in "enum <Name>" texts) and its variant names in index
// order, for the codec's descriptors.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "editmesh/subdivision.h"
#include "editmesh/symmetry.h"

namespace tv::document {

template <class E>
struct EnumInfo;

// Two of them belong to the edit mesh, which works with them.
using SymmetryUVPolicy = editmesh::SymmetryUVPolicy;
using RtEditmeshSubdivScheme = editmesh::RtEditmeshSubdivScheme;

// The variant's name. Precondition: e is one of the declared variants.
template <class E>
constexpr std::string_view variant_name(E e) {
    return EnumInfo<E>::kNames[static_cast<std::size_t>(e)];
}

// The variant with exactly this name (case-sensitive), if any.
template <class E>
constexpr std::optional<E> variant_from_name(std::string_view name) {
    for (std::size_t i = 0; i < EnumInfo<E>::kNames.size(); ++i) {
        if (EnumInfo<E>::kNames[i] == name) return static_cast<E>(i);
    }
    return std::nullopt;
}

// The variant with this index, if any.
template <class E>
constexpr std::optional<E> variant_from_index(std::uint64_t index) {
    if (index >= EnumInfo<E>::kNames.size()) return std::nullopt;
    return static_cast<E>(index);
}

template <>
struct EnumInfo<SymmetryUVPolicy> {
    static constexpr std::string_view kTypeName = "SymmetryUVPolicy";
    static constexpr std::array<std::string_view, 4> kNames = {"Overlap", "SymmetryX", "SymmetryY", "ShiftSpace"};
};

// How the retopology view decides occlusion.
enum class RtEditmeshOcclusionMode : std::uint8_t { Automatic, Manual };
template <>
struct EnumInfo<RtEditmeshOcclusionMode> {
    static constexpr std::string_view kTypeName = "RtEditmeshOcclusionMode";
    static constexpr std::array<std::string_view, 2> kNames = {"Automatic", "Manual"};
};

template <>
struct EnumInfo<RtEditmeshSubdivScheme> {
    static constexpr std::string_view kTypeName = "RtEditmeshSubdivScheme";
    static constexpr std::array<std::string_view, 2> kNames = {"CatmullClark", "Linear"};
};

// Which element of the target 3D editing snaps to. The type name is
// spelt as files and messages spell it.
enum class SnapTargetGeomety : std::uint8_t { Face, Vertex, Edge };
template <>
struct EnumInfo<SnapTargetGeomety> {
    static constexpr std::string_view kTypeName = "SnapTargetGeomety";
    static constexpr std::array<std::string_view, 3> kNames = {"Face", "Vertex", "Edge"};
};

// Snap to a texel's corner or centre.
enum class SnapUVPixel : std::uint8_t { Corner, Center };
template <>
struct EnumInfo<SnapUVPixel> {
    static constexpr std::string_view kTypeName = "SnapUVPixel";
    static constexpr std::array<std::string_view, 2> kNames = {"Corner", "Center"};
};

// Whether a texture set belongs to one object or to a group.
enum class MultiObjectMode : std::uint8_t { SingleObject, TextureSetGroup };
template <>
struct EnumInfo<MultiObjectMode> {
    static constexpr std::string_view kTypeName = "MultiObjectMode";
    static constexpr std::array<std::string_view, 2> kNames = {"SingleObject", "TextureSetGroup"};
};

// Denoising of the baked occlusion map.
enum class OcclusionDenoise : std::uint8_t { Off, Fast, Quality };
template <>
struct EnumInfo<OcclusionDenoise> {
    static constexpr std::string_view kTypeName = "OcclusionDenoise";
    static constexpr std::array<std::string_view, 3> kNames = {"Off", "Fast", "Quality"};
};

// Search effort of the island packer.
enum class SearchEffort : std::uint8_t { Fast, Normal, Thorough, Extra };
template <>
struct EnumInfo<SearchEffort> {
    static constexpr std::string_view kTypeName = "SearchEffort";
    static constexpr std::array<std::string_view, 4> kNames = {"Fast", "Normal", "Thorough", "Extra"};
};

// Colouring of the edit mesh in the 3D UV view.
enum class UV3DColorPattern : std::uint8_t { Disabled, IslandID, UVCoordinates };
template <>
struct EnumInfo<UV3DColorPattern> {
    static constexpr std::string_view kTypeName = "UV3DColorPattern";
    static constexpr std::array<std::string_view, 3> kNames = {"Disabled", "IslandID", "UVCoordinates"};
};

// What the bake view shows on the edit mesh.
enum class BakeDisplayMode : std::uint8_t {
    Shaded,
    FlatColor,
    GeometryNormal,
    GeometryTangent,
    TangentNormal,
    WorldNormal,
    Occlusion
};
template <>
struct EnumInfo<BakeDisplayMode> {
    static constexpr std::string_view kTypeName = "BakeDisplayMode";
    static constexpr std::array<std::string_view, 7> kNames = {"Shaded",          "FlatColor",     "GeometryNormal",
                                                               "GeometryTangent", "TangentNormal", "WorldNormal",
                                                               "Occlusion"};
};

// How the bake view shows the target.
enum class MeshTargetDisplayMode : std::uint8_t { Shaded, FlatColor, WorldNormal };
template <>
struct EnumInfo<MeshTargetDisplayMode> {
    static constexpr std::string_view kTypeName = "MeshTargetDisplayMode";
    static constexpr std::array<std::string_view, 3> kNames = {"Shaded", "FlatColor", "WorldNormal"};
};

// One view, or two side by side.
enum class ViewportDistributionLayout : std::uint8_t { Single, HorizontalSplit };
template <>
struct EnumInfo<ViewportDistributionLayout> {
    static constexpr std::string_view kTypeName = "ViewportDistributionLayout";
    static constexpr std::array<std::string_view, 2> kNames = {"Single", "HorizontalSplit"};
};

// What a stage group's main view shows.
enum class ViewportDistributionContent : std::uint8_t { Primary, Preview };
template <>
struct EnumInfo<ViewportDistributionContent> {
    static constexpr std::string_view kTypeName = "ViewportDistributionContent";
    static constexpr std::array<std::string_view, 2> kNames = {"Primary", "Preview"};
};

// What an export takes from the document.
enum class ExportSource : std::uint8_t { Scene, ActiveObject, VisibleObjects, ActiveTextureSet };
template <>
struct EnumInfo<ExportSource> {
    static constexpr std::string_view kTypeName = "ExportSource";
    static constexpr std::array<std::string_view, 4> kNames = {"Scene", "ActiveObject", "VisibleObjects",
                                                               "ActiveTextureSet"};
};

// How exported objects are grouped.
enum class ObjectGrouping : std::uint8_t { Disabled, TextureSet, Combined };
template <>
struct EnumInfo<ObjectGrouping> {
    static constexpr std::string_view kTypeName = "ObjectGrouping";
    static constexpr std::array<std::string_view, 3> kNames = {"Disabled", "TextureSet", "Combined"};
};

// What an export does to the faces.
enum class TopologyProcessing : std::uint8_t { Original, Triangulated, QuadsAndTriangles };
template <>
struct EnumInfo<TopologyProcessing> {
    static constexpr std::string_view kTypeName = "TopologyProcessing";
    static constexpr std::array<std::string_view, 3> kNames = {"Original", "Triangulated", "QuadsAndTriangles"};
};

// How an export writes textures. Type and variant names are spelt as
// files spell them ("Ouput", "Extermal"); a reader that expects other
// spellings cannot read existing files.
enum class TextureSetOuput : std::uint8_t { Skip, SingleBundledTexture, SingleExtermalTexture, Udims };
template <>
struct EnumInfo<TextureSetOuput> {
    static constexpr std::string_view kTypeName = "TextureSetOuput";
    static constexpr std::array<std::string_view, 4> kNames = {"Skip", "SingleBundledTexture", "SingleExtermalTexture",
                                                               "Udims"};
};

// One file, or one per object.
enum class FileOutput : std::uint8_t { SingleFile, FilePerObject };
template <>
struct EnumInfo<FileOutput> {
    static constexpr std::string_view kTypeName = "FileOutput";
    static constexpr std::array<std::string_view, 2> kNames = {"SingleFile", "FilePerObject"};
};

// Mesh format of an export.
enum class SceneFormat : std::uint8_t { WavefrontObj, Gltf, Stl };
template <>
struct EnumInfo<SceneFormat> {
    static constexpr std::string_view kTypeName = "SceneFormat";
    static constexpr std::array<std::string_view, 3> kNames = {"WavefrontObj", "Gltf", "Stl"};
};

// Image format of exported textures.
enum class ImageFormat : std::uint8_t { Png, Jpg, Tiff, Exr };
template <>
struct EnumInfo<ImageFormat> {
    static constexpr std::string_view kTypeName = "ImageFormat";
    static constexpr std::array<std::string_view, 4> kNames = {"Png", "Jpg", "Tiff", "Exr"};
};

// The variant of ProjectionType (camera.h); both carry one f32.
enum class ProjectionKind : std::uint8_t { Perspective, Orthographic };
template <>
struct EnumInfo<ProjectionKind> {
    static constexpr std::string_view kTypeName = "ProjectionType";
    static constexpr std::array<std::string_view, 2> kNames = {"Perspective", "Orthographic"};
};

}  // namespace tv::document
