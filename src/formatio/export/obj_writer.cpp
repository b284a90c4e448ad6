/*
 * Builds OBJ and MTL text by appending to strings. write_scene passes one ObjWriter through all
 * objects; write_obj adds an object's positions, UVs and normals, then append_faces refers to
 * those lines by number. The bases in the writer carry the numbering from one object to the next,
 * so they move on only once an object's faces are written. write_mtl works separately and is tied
 * to the faces by the material_<n> names.
 */
#include "formatio/export/obj_writer.h"

#include <cmath>

#include <fmt/format.h>

#include "base/normalize.h"
#include "formatio/export/internal/object_order.h"
#include "formatio/export/internal/text_numbers.h"

// Texture coordinates and normals are stored per corner, so the vt and vn
// numbers of a face item follow the corner, not the vertex; no
// de-duplication is done.

namespace tv::formatio::obj {
namespace {

using internal::append_shortest;

void append_vec3(std::string& out, std::string_view key, float x, float y, float z) {
    out += key;
    out += ' ';
    append_shortest(out, x);
    out += ' ';
    append_shortest(out, y);
    out += ' ';
    append_shortest(out, z);
    out += '\n';
}

// Inverse transpose of the linear part, row-major 3x3: the cofactor matrix
// over the determinant. A singular linear part gives all zeros.
std::array<float, 9> normal_matrix(const internal::Matrix4& m) {
    // Reads row r, column c from column-major storage: e(0, 2) is m[8]. Double precision limits
    // the rounding in the products below.
    auto e = [&](int r, int c) { return double(m[c * 4 + r]); };
    const double det = internal::linear_determinant(m);
    std::array<float, 9> n{};
    if (det == 0.0) return n;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Taking the other two rows and columns in cyclic order gives each cofactor its sign
            // without a separate factor. For r = 0, c = 1 the term is e(1,2)*e(2,0) -
            // e(1,0)*e(2,2), already negated.
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            // A scale of 2 along x has determinant 2 and gives the diagonal 0.5, 1, 1, so the
            // normal direction (1, 1, 0) becomes (0.5, 1, 0) and stays perpendicular to the
            // stretched surface.
            n[r * 3 + c] = float((e(r1, c1) * e(r2, c2) - e(r1, c2) * e(r2, c1)) / det);
        }
    }
    return n;
}

// The matrix does not preserve length, hence the normalization at the end.
base::Vec3 transform_normal(const std::array<float, 9>& n, base::Vec3 v) {
    const base::Vec3 t{n[0] * v.x + n[1] * v.y + n[2] * v.z, n[3] * v.x + n[4] * v.y + n[5] * v.z,
                       n[6] * v.x + n[7] * v.y + n[8] * v.z};
    return base::normalize_or_zero(t);
}

void append_object_name(std::string& out, std::string_view name) {
    out += "o ";
    // A line break inside the name would end the "o" statement and turn the rest into a line of
    // its own. Each such character is replaced, so "a\r\nb" becomes "a__b".
    for (char c : name) out += (c == '\r' || c == '\n') ? '_' : c;
    out += '\n';
}

// Expects the object's v, vt and vn lines to be written and the writer's bases still to point at
// the first of them. `k` is the index of the current face's first corner in the arrays.
void append_faces(ObjWriter& writer, const MeshArrays& mesh, bool reversed) {
    std::string& out = writer.text;
    const bool has_uvs = mesh.uvs.has_value();
    const bool has_normals = mesh.normals.has_value();
    // The last id written in this object; none yet, or forgotten after a
    // face without one.
    bool has_current = false;
    std::uint32_t current_material = 0;
    std::size_t k = 0;
    for (std::size_t face = 0; face < mesh.face_count(); ++face) {
        const std::size_t size = mesh.face_sizes[face];
        if (mesh.material_indices) {
            if (face < mesh.material_indices->size()) {
                const std::uint32_t id = (*mesh.material_indices)[face];
                // Writes the material only when it changes: ids 0, 0, 1 give two usemtl lines. The
                // tracking starts afresh with each call, so an object names its first material
                // even if the previous one ended with the same id.
                if (!has_current || current_material != id) {
                    fmt::format_to(std::back_inserter(out), "usemtl material_{}\n", id);
                }
                has_current = true;
                current_material = id;
            } else {
                has_current = false;
            }
        }
        out += 'f';
        for (std::size_t i = 0; i < size; ++i) {
            // Reversal mirrors the order within the face: with k = 4 and size 3 the corners are
            // visited as 6, 5, 4. UV and normal numbers use the same j, so they stay with their
            // corner.
            const std::size_t j = k + (reversed ? size - 1 - i : i);
            // OBJ numbers run through the whole file. After one object with 8 vertices v_base is
            // 9, so index 0 of the next is written as 9.
            const std::size_t v = writer.v_base + mesh.indices[j];
            if (has_uvs && has_normals) {
                fmt::format_to(std::back_inserter(out), " {}/{}/{}", v, writer.vt_base + j, writer.vn_base + j);
            } else if (has_uvs) {
                fmt::format_to(std::back_inserter(out), " {}/{}", v, writer.vt_base + j);
            } else if (has_normals) {
                // The empty middle field keeps the normal in third place; with one slash the
                // number would be read as a texture coordinate.
                fmt::format_to(std::back_inserter(out), " {}//{}", v, writer.vn_base + j);
            } else {
                fmt::format_to(std::back_inserter(out), " {}", v);
            }
        }
        out += '\n';
        k += size;
    }
}

}  // namespace

std::expected<void, SceneIoError> write_obj(ObjWriter& writer, const MeshArrays& mesh,
                                            const std::array<float, 16>& transform, std::string_view name) {
    std::string& out = writer.text;
    const std::array<float, 9> normals = normal_matrix(transform);
    append_object_name(out, name);
    for (const base::Vec3 p : mesh.positions) {
        const base::Vec3 t = internal::transform_point(transform, p);
        // Tested before the line is appended, so no infinity or NaN reaches the text as a
        // position.
        if (!internal::is_finite(t)) {
            return std::unexpected(
                scene_error(SceneIoError::Kind::InvalidExport, "transformed position is not finite"));
        }
        append_vec3(out, "v", t.x, t.y, t.z);
    }
    if (mesh.uvs) {
        for (const base::Vec2 uv : *mesh.uvs) {
            out += "vt ";
            append_shortest(out, uv.x);
            out += ' ';
            append_shortest(out, uv.y);
            out += '\n';
        }
    }
    if (mesh.normals) {
        for (const base::Vec3 n : *mesh.normals) {
            const base::Vec3 t = transform_normal(normals, n);
            append_vec3(out, "vn", t.x, t.y, t.z);
        }
    }
    // A negative determinant means the transform mirrors, which would turn the faces inside out;
    // reversing the corners restores their orientation. A zero determinant leaves the order alone.
    append_faces(writer, mesh, internal::linear_determinant(transform) < 0.0);
    // Must follow append_faces, which still needs this object's own bases. UVs and normals advance
    // by their own counts, which differ from the vertex count because they are stored per corner.
    writer.v_base += mesh.vertex_count();
    if (mesh.uvs) writer.vt_base += mesh.uvs->size();
    if (mesh.normals) writer.vn_base += mesh.normals->size();
    out += '\n';
    return {};
}

std::expected<std::string, SceneIoError> write_scene(const Scene& scene, std::string_view material_file_name) {
    ObjWriter writer;
    fmt::format_to(std::back_inserter(writer.text), "# Scene: {}\n\n", scene.name);
    if (!material_file_name.empty())
        fmt::format_to(std::back_inserter(writer.text), "mtllib {}\n\n", material_file_name);
    // The callback captures the writer by reference, so text and numbering accumulate over the
    // objects.
    auto written = internal::for_each_export_object(scene, [&](const internal::ExportObject& object) {
        return write_obj(writer, *object.mesh, *object.transform, object.name);
    });
    if (!written) return std::unexpected(written.error());
    return std::move(writer.text);
}

std::expected<std::string, SceneIoError> write_mtl(const std::vector<SceneMaterial>& materials,
                                                   const std::vector<std::string>& embedded_image_names,
                                                   const std::vector<ExternalTextureBinding>& external_bindings) {
    std::string out = "# Wavefront MTL\n\n";
    auto append_map = [&](std::string_view key, const std::optional<std::uint32_t>& image) {
        // An empty slot, or an index past the list of names, writes no map line.
        if (image && *image < embedded_image_names.size()) {
            fmt::format_to(std::back_inserter(out), "{} {}\n", key, embedded_image_names[*image]);
        }
    };
    for (std::size_t n = 0; n < materials.size(); ++n) {
        const SceneMaterial& material = materials[n];
        // The number is the index in `materials`, the same one that append_faces writes after
        // usemtl.
        fmt::format_to(std::back_inserter(out), "newmtl material_{}\n", n);
        append_vec3(out, "Kd", material.base_color[0], material.base_color[1], material.base_color[2]);
        append_map("map_Kd", material.base_color_texture);
        append_vec3(out, "Ke", material.emissive[0], material.emissive[1], material.emissive[2]);
        append_map("map_Ke", material.emissive_texture);
        // Smoother surfaces get a higher exponent: roughness 0 gives 1000.0000, 0.25 gives
        // 750.0000 and 1 gives 0.0000.
        fmt::format_to(std::back_inserter(out), "Ns {:.4f}\n", (1.0f - material.roughness) * 1000.0f);
        append_vec3(out, "Ks", material.metalness, material.metalness, material.metalness);
        append_map("bump", material.normal_texture);
        for (const ExternalTextureBinding& binding : external_bindings) {
            if (binding.material != n) continue;
            // Indexed by the numeric value of the binding's kind, so the order here must match the
            // order of ExportTextureKind. A new kind needs an entry too.
            static constexpr std::string_view kKeywords[] = {"map_Kd", "bump", "map_Ka"};
            fmt::format_to(std::back_inserter(out), "{} {}\n", kKeywords[static_cast<int>(binding.kind)],
                           binding.file_name);
        }
        out += '\n';
    }
    return out;
}

}  // namespace tv::formatio::obj
