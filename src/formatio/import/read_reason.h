#pragma once

// Why a reader refused a file: one enumeration per reader, so that callers
// and tests can tell failures apart without reading texts. The error's
// texts say the same in words, with the line, byte or element where the
// file went wrong.

#include <cstdint>
#include <variant>

namespace tv::formatio {

namespace stl {
enum class Reason : std::uint8_t {
    NotUtf8,           // neither binary nor UTF-8 text
    NoSolidHeader,     // text whose first line is not "solid [name]", or a single line
    NotANumber,        // a normal or vertex value that is not a number
    IndexOverflow,     // more vertices than 32-bit indices reach
    FacetVertexCount,  // a facet with other than three vertices
    FacetNotClosed,    // a facet that begins before the one before it ended
    Truncated,         // the text ends inside a facet, or without "endsolid"
};
}  // namespace stl

namespace obj {
enum class Reason : std::uint8_t {
    BrokenUtf16,           // UTF-16 text with a cut or unpaired character
    NotANumber,            // a "v", "vt" or "vn" value that is not a number
    BadVertexWeight,       // a homogeneous weight of 0 or not finite
    FaceTooSmall,          // a face of fewer than three corners
    FaceTooLarge,          // a face of more than 65,535 corners
    InvalidIndex,          // a face index that is not a number
    IndexOutOfRange,       // a face index past the elements read so far
    IncompleteAttributes,  // texture coordinates or normals on only some corners
    FarCoordinate,         // a position beyond kFarthestCoordinate (scene.h)
};
}  // namespace obj

namespace gltf {
enum class Reason : std::uint8_t {
    NotUtf8,             // a JSON asset that is not UTF-8 text
    GlbContainer,        // a GLB header or JSON chunk that does not fit the file
    GlbVersion,          // a GLB container of another version than 2
    InvalidJson,         // the JSON does not parse or nests too deep
    AssetVersion,        // "asset.version" missing or not 2.0
    RequiredExtensions,  // extensions the reader cannot do are required
    BrokenReference,     // an accessor, buffer view or buffer index names nothing
    BufferLength,        // a buffer's "byteLength" missing, 0 or past its data
    BufferSource,        // a buffer without a "uri" that is not the GLB binary chunk
    DataUri,             // a "data:" URI without data or with broken base64
    ExternalBuffer,      // a buffer file outside the asset's folder, missing or unreadable
    ViewRange,           // a buffer view that reaches past its buffer
};
}  // namespace gltf

namespace fbx {
enum class Reason : std::uint8_t {
    Truncated,        // the header or a record runs past the bytes
    RecordStructure,  // record lengths or property counts that do not add up
    TooDeep,          // nodes nest deeper than the reader follows
    UnknownProperty,  // a property type or array encoding the format lacks
    ArraySize,        // an array whose stored or inflated size is not its count
    Syntax,           // ASCII text that is not the node grammar
    NoObjects,        // no "Objects" section
    VertexIndex,      // a polygon or attribute index past its array
    FaceTooLarge,     // a polygon of more than 65,535 corners
    TooManyFaces,     // more polygons than 32-bit face numbers reach
};
}  // namespace fbx

// Which reader refused the file and why; monostate for failures that are
// not a reader's (an unknown extension, an unreadable file, export checks).
using ReadReason = std::variant<std::monostate, stl::Reason, obj::Reason, gltf::Reason, fbx::Reason>;

}  // namespace tv::formatio
