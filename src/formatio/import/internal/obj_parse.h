#pragma once

// The OBJ reader's parse state and the statements it reads ahead on the
// pool, shared by obj_reader.cpp and the pooled apply (obj_apply.cpp).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/vec.h"
#include "formatio/import/scene.h"

namespace tv::formatio::obj::pooled {

using base::Vec2;
using base::Vec3;

inline constexpr std::uint32_t kUnused = UINT32_MAX;

struct ParseState {
    std::vector<Vec3> positions;
    std::vector<std::optional<Vec3>> colors;  // one per position
    std::vector<Vec2> uvs;
    std::vector<Vec3> normals;
    bool any_color = false;

    std::string name = "default";
    bool has_faces = false;
    std::vector<std::uint32_t> corners;  // file-wide position indices until finished
    std::vector<std::uint16_t> face_sizes;
    std::vector<Vec2> corner_uvs;  // empty, or filled up to the current face
    std::vector<Vec3> corner_normals;
    std::vector<std::pair<std::size_t, std::size_t>> normal_ranges;  // corner ranges with given normals

    std::vector<MeshArrays> meshes;
    // The current mesh's number of each file position it uses, kUnused for
    // the others; kept between meshes, and cleared of each mesh's entries
    // when it is finished, so that each mesh costs only its own corners.
    std::vector<std::uint32_t> mesh_numbers;
};

enum class AheadKind : std::uint8_t { Vertex, Uv, Normal, Face, Group };

struct AheadLine {
    AheadKind kind = AheadKind::Vertex;
    bool color = false;       // a vertex with a colour
    bool uv = false;          // a face whose corners all have texture coordinates
    bool normal = false;      // ... and normals
    std::uint32_t line = 0;   // from 0 at the piece's first line
    std::uint32_t first = 0;  // first value, face index or name of the line
    std::uint32_t count = 0;  // face corners
    // A face's first texture and normal index: faces without them add none,
    // so these run apart from `first`.
    std::uint32_t uv_first = 0;
    std::uint32_t normal_first = 0;
};

struct AheadPiece {
    std::vector<AheadLine> lines;
    std::vector<float> values;                          // v: x y z [r g b]; vt: u v; vn: x y z
    std::vector<std::int32_t> positions, uvs, normals;  // face corner indices as written
    std::vector<std::string_view> names;
    std::uint32_t line_count = 0;
    std::optional<std::uint32_t> stop;  // the line the statement parser takes over at
    std::size_t stop_offset = 0;        // where that line begins in the piece
};

// A file index as resolve_index resolves it, or nothing when out of range.
inline std::optional<std::uint32_t> resolved(std::int32_t k, std::size_t count) {
    const std::int64_t r = k >= 1 ? std::int64_t{k} - 1 : std::int64_t(count) + k;
    if (r < 0 || r >= std::int64_t(count)) return std::nullopt;
    return std::uint32_t(r);
}

// Applies every piece to a fresh `state` on the pool, as the pass in file
// order would, when the file is one mesh read ahead whole: no piece stopped,
// no "o" or "g" after a face, and the faces either all with texture
// coordinates or all without, and the same for normals. Returns false, with
// `state` unchanged, when the file is not such a file or a face index is out
// of range (the pass in file order then names the error).
bool apply_on_pool(ParseState& state, std::span<const AheadPiece> pieces);

// The mesh numbers of the file positions that `corners` use, in order of
// first use: writes each corner's number into `indices` (as long as
// `corners`) and returns the file position of each number. `local` holds
// kUnused for every file position before and after. Large meshes are
// numbered on the pool.
std::vector<std::uint32_t> number_by_first_use(std::span<const std::uint32_t> corners,
                                               std::vector<std::uint32_t>& local, std::span<std::uint32_t> indices);

}  // namespace tv::formatio::obj::pooled
