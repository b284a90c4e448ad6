// FBX reader: parses the node tree (fbx_binary.cpp, fbx_ascii.cpp), collects
// the objects and their connections (fbx_objects.cpp), and turns every model
// that carries a mesh geometry into one MeshArrays and one instance. The
// polygons keep their corners as written, so topology survives; attributes
// are resolved through their mapping (per corner, vertex, polygon or all
// the same) and reference (direct or indexed), every index checked.

#include "formatio/import/fbx_reader.h"

#include <atomic>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "base/fresh_pages.h"
#include "base/log.h"
#include "formatio/import/internal/fbx_objects.h"
#include "formatio/import/internal/normals.h"
#include "formatio/import/internal/source.h"

namespace tv::formatio::fbx {
namespace {

using base::Vec3;

// face_sizes stores a count in 16 bits and 65535 is the largest it can hold. read_topology checks
// this limit before it adds a corner, so the narrowing cast there does not lose bits.
constexpr std::size_t kMaxFaceCorners = 65535;

// Carried by value out of read_topology and add_model. read_scene_bytes logs the line and turns
// the pair into a SceneIoError, so the code below it does not log its own failures.
struct Failure {
    Reason reason;
    std::string line;  // for standard error and the detail line
};

// One text serves a bad polygon corner, a layer index out of range and a material number outside
// the model's list, so the three cannot be told apart from the message.
Failure bad_indices(const std::string& name) {
    return {Reason::VertexIndex, fmt::format("Mesh '{}' contains invalid vertex attribute indices", name)};
}

// Where each corner lies: its face and its vertex.
struct Topology {
    // Faces lie end to end, so a face's corners are found by adding up the sizes before it.
    // read_topology has checked that the values are below vertex_count.
    std::vector<std::uint32_t> corner_vertex;
    // Adds up to corner_vertex.size(); code that walks corners by face depends on that.
    std::vector<std::uint16_t> face_sizes;
    // Counts whole triples in the "Vertices" array: 10 numbers give 3 vertices and the tenth is
    // left out.
    std::size_t vertex_count = 0;
};

// Null covers a missing child, a child without properties and a first property that is not an
// array; callers treat the three alike. The result points into the node tree and must not outlive
// it.
const Property* array_child(const Node& node, std::string_view name) {
    const Node* child = node.child(name);
    if (!child || child->properties.empty() || !child->properties[0].is_array()) return nullptr;
    return &child->properties[0];
}

// An empty result covers both a missing child and an empty text. In corner_values, a layer without
// a mapping is therefore read per corner, and one without a reference still uses its index array
// if it has one.
std::string text_child(const Node& node, std::string_view name) {
    const Node* child = node.child(name);
    if (!child || child->properties.empty() || !child->properties[0].is_text()) return {};
    return child->properties[0].text;
}

// Each corner's face, for the layers mapped by polygon.
std::vector<std::uint32_t> corner_faces(const Topology& topology) {
    // Repeats each face number once per corner: sizes 3 and 4 give 0 0 0 1 1 1 1. The result is as
    // long as corner_vertex, so both can be read with the same corner number.
    std::vector<std::uint32_t> out;
    out.reserve(topology.corner_vertex.size());
    for (std::size_t f = 0; f < topology.face_sizes.size(); ++f) out.insert(out.end(), topology.face_sizes[f], static_cast<std::uint32_t>(f));
    return out;
}

// Corners per task when resolving a layer element.
constexpr std::size_t kCornerGrain = 1 << 15;

// The layer elements of one kind, in file order.
std::vector<const Node*> layers(const Node& geometry, std::string_view kind) {
    // The pointers lead into geometry.children, so the tree must stay unchanged while they are in
    // use.
    std::vector<const Node*> out;
    for (const Node& child : geometry.children)
        if (child.name == kind) out.push_back(&child);
    return out;
}

// Per-corner values of a layer element: `components` numbers per value,
// resolved through its mapping and reference, each made a T by `make`
// from its numbers (missing ones 0, the fourth 1). Nothing when the layer
// has no values array; a failure when an index is out of range.
template <class T, class Make>
std::expected<std::optional<std::vector<T>>, bool> corner_values(const Node* layer, std::string_view values_name,
                                                                 std::string_view index_name, std::size_t components,
                                                                 const Topology& topology, Make make) {
    // The result has two levels: the outer one fails on a bad index, the inner one is empty when
    // there is nothing to read. Callers must test the outer level first. The bool in the error
    // carries no meaning.
    if (!layer) return std::nullopt;
    const Property* values = array_child(*layer, values_name);
    if (!values) return std::nullopt;
    // Counts whole values, so a trailing partial one cannot be addressed: 8 numbers at 3 per value
    // give 2 values, and position 2 is refused below.
    const std::size_t value_count = values->array_size() / components;
    const std::string mapping = text_child(*layer, "MappingInformationType");
    const std::string reference = text_child(*layer, "ReferenceInformationType");
    // "Direct" ignores an index array even if the layer has one. With another reference and no
    // index array the key itself picks the value, as if the layer were direct.
    const Property* index = reference == "Direct" ? nullptr : array_child(*layer, index_name);
    // Which corner key the mapping uses, decided once rather than per corner.
    enum class Key { Corner, Vertex, Face, First };
    // The three vertex spellings mean the same here. A mapping not listed, or none at all, falls
    // through to one value per corner.
    const Key by = mapping == "ByVertice" || mapping == "ByVertex" || mapping == "ByControlPoint" ? Key::Vertex
                   : mapping == "ByPolygon"                                                    ? Key::Face
                   : mapping == "AllSame"                                                      ? Key::First
                                                                                               : Key::Corner;
    // The values' own storage, read without asking its type per number.
    const bool real = values->type == 'f' || values->type == 'd';
    // Both pointers are taken, but the loop reads through one of them, chosen by `real`: types f
    // and d keep their numbers in reals, other arrays in integers.
    const double* reals = values->reals.data();
    const std::int64_t* integers = values->integers.data();
    const std::size_t corners = topology.corner_vertex.size();
    // Built before the parallel loop, because a corner's face depends on the sizes of the faces
    // before it. The tasks then just read it.
    const std::vector<std::uint32_t> corner_face = by == Key::Face ? corner_faces(topology) : std::vector<std::uint32_t>{};
    std::vector<T> out;
    // Sized in full before the tasks start, so each writes its own elements and no lock or append
    // is needed.
    base::resize_faulted_in(out, corners);
    // Each corner is resolved on its own, so pieces on the pool give the
    // same values; any corner out of range fails the whole layer.
    std::atomic<bool> failed = false;
    // A range is split while it is longer than 32768 corners, so a smaller layer runs as one
    // piece.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, corners, kCornerGrain),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                          for (std::size_t c = range.begin(); c != range.end(); ++c) {
                              std::size_t key = c;
                              if (by == Key::Vertex) key = topology.corner_vertex[c];
                              else if (by == Key::Face) key = corner_face[c];
                              else if (by == Key::First) key = 0;
                              // The key is the value's position unless an index array replaces it.
                              // With ByPolygon and an index, a corner of face 2 reads index[2]; if
                              // that holds 7 and a value has 3 components, numbers 21 to 23 are
                              // used.
                              std::int64_t at = static_cast<std::int64_t>(key);
                              // The key is compared with the index array's length before the read,
                              // so a short index array counts as a bad index and not as a missing
                              // value.
                              const bool indexed =
                                  !index || (key < index->array_size() && index->integer_at(key, at));
                              if (!indexed || at < 0 || static_cast<std::uint64_t>(at) >= value_count) {
                                  // Relaxed order is enough: the flag is just raised here, and it
                                  // is read after parallel_for has waited for its tasks. The
                                  // return ends this piece; others may run on, but their output is
                                  // dropped.
                                  failed.store(true, std::memory_order_relaxed);
                                  return;
                              }
                              std::array<double, 4> value{0, 0, 0, 1};
                              const std::size_t first = static_cast<std::size_t>(at) * components;
                              for (std::size_t k = 0; k < components; ++k)
                                  value[k] = real ? reals[first + k] : static_cast<double>(integers[first + k]);
                              out[c] = make(value);
                          }
                      });
    if (failed) return std::unexpected(false);
    return out;
}

using Numbers = std::array<double, 4>;
constexpr auto vec3_of = [](const Numbers& v) { return Vec3{float(v[0]), float(v[1]), float(v[2])}; };

// A negative entry closes its polygon and holds the complement of the vertex number. The entries 0
// 1 2 -4 4 5 -7 become a face of 4 corners (0 1 2 3) and one of 3 (4 5 6).
std::expected<Topology, Failure> read_topology(const Node& geometry, const std::string& name) {
    Topology topology;
    const Property* vertices = array_child(geometry, "Vertices");
    topology.vertex_count = vertices ? vertices->array_size() / 3 : 0;
    const Property* polygons = array_child(geometry, "PolygonVertexIndex");
    // A geometry without polygons is not a failure: it keeps its vertices and has no faces.
    if (!polygons) return topology;
    const std::size_t n = polygons->array_size();
    topology.corner_vertex.reserve(n);
    std::size_t face_start = 0;
    for (std::size_t c = 0; c < n; ++c) {
        std::int64_t v = 0;
        if (!polygons->integer_at(c, v)) return std::unexpected(bad_indices(name));
        // The array's end also closes a face, so a last polygon without its negative entry is
        // kept: 0 1 2 alone gives one triangle.
        const bool last = v < 0 || c + 1 == n;
        if (v < 0) v = -v - 1;  // ~v: the face's last corner
        // Tested after decoding, so plain and complemented entries meet the same limit. Without a
        // "Vertices" array the count is 0 and the first corner fails.
        if (static_cast<std::uint64_t>(v) >= topology.vertex_count) return std::unexpected(bad_indices(name));
        if (c - face_start >= kMaxFaceCorners)
            return std::unexpected(
                Failure{Reason::FaceTooLarge, fmt::format("Mesh '{}' contains a face with too many vertices", name)});
        // Keeps face numbers within 32 bits, the width corner_faces stores them in.
        if (topology.face_sizes.size() > UINT32_MAX)
            return std::unexpected(
                Failure{Reason::TooManyFaces, fmt::format("Mesh '{}' produced inconsistent geometry data", name)});
        topology.corner_vertex.push_back(static_cast<std::uint32_t>(v));
        if (last) {
            topology.face_sizes.push_back(static_cast<std::uint16_t>(c + 1 - face_start));
            face_start = c + 1;
        }
    }
    return topology;
}

// The UV layer: the one named by the first texture of the model's
// materials that asks for a UV set, else the first.
const Node* choose_uv_layer(const Objects& objects, const Model& model, const Node& geometry, const std::string& name) {
    // The result is null when the geometry has no UV layer, which corner_values turns into a mesh
    // without UVs.
    const auto uv_layers = layers(geometry, "LayerElementUV");
    if (uv_layers.empty()) return nullptr;
    for (std::int64_t material : model.materials) {
        auto sets = objects.material_uv_sets.find(material);
        if (sets == objects.material_uv_sets.end()) continue;
        // The first non-empty name settles the choice, found or not. Names after it, and those of
        // later materials, are not tried, so a missing set leads to the first layer even if a
        // later name would match.
        for (const std::string& wanted : sets->second) {
            if (wanted.empty()) continue;
            for (const Node* layer : uv_layers)
                if (text_child(*layer, "Name") == wanted) {
                    base::log_error("[formatio::fbx] Mesh '{}' using requested UV set '{}'", name, wanted);
                    return layer;
                }
            base::log_error("[formatio::fbx] Mesh '{}' missing requested UV set '{}', using default UV set", name,
                            wanted);
            return uv_layers.front();
        }
    }
    return uv_layers.front();
}

// A missing diffuse colour becomes light grey (0.8) and a missing emissive colour black. Alpha is
// fixed at 1, since no opacity property is read here.
SceneMaterial to_material(const Node& material) {
    SceneMaterial out;
    const auto diffuse = vec3_property(material, "DiffuseColor", {0.8, 0.8, 0.8});
    const auto emissive = vec3_property(material, "EmissiveColor", {0, 0, 0});
    out.base_color = {static_cast<float>(diffuse[0]), static_cast<float>(diffuse[1]), static_cast<float>(diffuse[2]),
                      1};
    out.emissive = {static_cast<float>(emissive[0]), static_cast<float>(emissive[1]), static_cast<float>(emissive[2])};
    std::size_t first = 0;
    const Node* factor = property_entry(material, "EmissiveFactor", first);
    // `first` is where the entry's values begin among its properties. An entry may end before that
    // or hold something other than a number, and the strength is then 1, which leaves the emissive
    // colour unscaled.
    out.emissive_strength = factor && factor->properties.size() > first && factor->properties[first].is_scalar_number()
                                ? static_cast<float>(factor->properties[first].as_number())
                                : 1.0f;
    return out;
}

// Collects the scene model by model. It refers to the Objects it was given, which must outlive it,
// and shares materials between models through material_index.
struct SceneBuilder {
    const Objects& objects;
    Scene scene;
    std::unordered_map<std::int64_t, std::uint32_t> material_index;  // by material id

    std::uint32_t scene_material(std::int64_t id) {
        // The size is taken before the push, so it is the slot the new material is about to fill.
        // A known id returns its earlier slot and is not converted again. at() throws on an
        // unknown id, so model.materials must hold ids found in objects.materials.
        auto [it, inserted] = material_index.try_emplace(id, static_cast<std::uint32_t>(scene.materials.size()));
        if (inserted) scene.materials.push_back(to_material(*objects.materials.at(id)));
        return it->second;
    }

    // Requires a model with a geometry, which is_mesh_geometry checks beforehand. The mesh and
    // instance are appended at the very end, so a failure leaves neither behind, though materials
    // may already have been added.
    std::expected<void, Failure> add_model(std::size_t m) {
        const Model& model = objects.models[m];
        const Node& geometry = *model.geometry;
        const std::string name = model.name.empty() ? model.geometry_name : model.name;
        auto topology = read_topology(geometry, name);
        if (!topology) return std::unexpected(topology.error());
        const Failure bad_index = bad_indices(name);

        MeshArrays mesh;
        mesh.name = name;
        const Property* vertices = array_child(geometry, "Vertices");
        mesh.positions.reserve(topology->vertex_count);
        // vertices may be null, but then vertex_count is 0 and the loop does not touch it.
        for (std::size_t v = 0; v < topology->vertex_count; ++v)
            mesh.positions.push_back({static_cast<float>(vertices->real_at(3 * v)),
                                      static_cast<float>(vertices->real_at(3 * v + 1)),
                                      static_cast<float>(vertices->real_at(3 * v + 2))});
        auto first_layer = [&](std::string_view kind) {
            auto all = layers(geometry, kind);
            return all.empty() ? nullptr : all.front();
        };
        auto normals =
            corner_values<Vec3>(first_layer("LayerElementNormal"), "Normals", "NormalsIndex", 3, *topology, vec3_of);
        auto uvs = corner_values<base::Vec2>(choose_uv_layer(objects, model, geometry, name), "UV", "UVIndex", 2,
                                             *topology, [](const Numbers& v) { return base::Vec2{float(v[0]), float(v[1])}; });
        auto tangents = corner_values<Vec3>(first_layer("LayerElementTangent"), "Tangents", "TangentsIndex", 3,
                                            *topology, vec3_of);
        auto binormals = corner_values<Vec3>(first_layer("LayerElementBinormal"), "Binormals", "BinormalsIndex", 3,
                                             *topology, vec3_of);
        auto colors = corner_values<target::Rgba>(
            first_layer("LayerElementColor"), "Colors", "ColorIndex", 4, *topology,
            [](const Numbers& v) { return target::Rgba{float(v[0]), float(v[1]), float(v[2]), float(v[3])}; });
        auto materials = corner_values<double>(first_layer("LayerElementMaterial"), "Materials", "", 1, *topology,
                                               [](const Numbers& v) { return v[0]; });
        if (!normals || !uvs || !tangents || !binormals || !colors || !materials) return std::unexpected(bad_index);
        // Moved out after the last corner_values call, because that function reads both arrays
        // through the topology. They must be in the mesh before generate_normals, which is given
        // the mesh alone.
        mesh.indices = std::move(topology->corner_vertex);
        mesh.face_sizes = std::move(topology->face_sizes);

        if (*normals) mesh.normals = std::move(**normals);
        else mesh.normals = internal::generate_normals(mesh);
        if (*uvs) mesh.uvs = std::move(**uvs);
        // Generated normals do not count here: file tangents are kept when the file also has
        // binormals and normals for them to agree with.
        if (*tangents && *binormals && *normals) {
            mesh.tangents.emplace();
            for (std::size_t c = 0; c < mesh.indices.size(); ++c) {
                const Vec3 tv = (**tangents)[c];
                const Vec3 n = (*mesh.normals)[c];
                const float handedness = base::dot(base::cross(n, tv), (**binormals)[c]);
                // w tells on which side of cross(n, t) the binormal lies. With n = (0,0,1) and t =
                // (1,0,0) the cross product is (0,1,0), so a binormal of (0,-1,0) gives -1. A zero
                // takes its sign bit, and NaN is passed on instead of being turned into a side.
                const float w = std::isnan(handedness) ? handedness : std::signbit(handedness) ? -1.0f : 1.0f;
                mesh.tangents->push_back({tv.x, tv.y, tv.z, w});
            }
        }
        if (*colors) {
            // Per vertex, the last corner at a vertex deciding; kept straight
            // so that a zero alpha does not erase the colour.
            mesh.colors.emplace(mesh.positions.size(), target::Rgba{1, 1, 1, 1});
            // A vertex without corners keeps the opaque white it was filled with.
            for (std::size_t c = 0; c < mesh.indices.size(); ++c) (*mesh.colors)[mesh.indices[c]] = (**colors)[c];
        }
        // The layer's numbers are positions in this model's own material list, not ids. Without
        // such a list they refer to nothing, and the mesh gets no material indices.
        if (*materials && !model.materials.empty()) {
            mesh.material_indices.emplace();
            std::size_t corner = 0;
            for (std::uint16_t size : mesh.face_sizes) {
                if (size == 0) continue;
                // The face's first corner speaks for the whole face: for faces of 3 and 4 corners,
                // corners 0 and 3 are read.
                const double local = (**materials)[corner];
                corner += size;
                // Written as a negated range test so that NaN, which fails both comparisons, is
                // refused too. It also keeps the cast to an index in range: with two materials, 0
                // and 1 pass and 2 fails.
                if (!(local >= 0 && local < static_cast<double>(model.materials.size())))
                    return std::unexpected(bad_index);
                mesh.material_indices->push_back(scene_material(model.materials[static_cast<std::size_t>(local)]));
            }
        }

        const Mat4d placement = geometry_to_world(objects, m);
        SceneInstance instance;
        for (std::size_t k = 0; k < 16; ++k) instance.transform[k] = static_cast<float>(placement[k]);
        instance.name = name;
        // Read before the push below, so it is the slot this mesh is about to take.
        instance.mesh = static_cast<std::uint32_t>(scene.meshes.size());
        scene.meshes.push_back(std::move(mesh));
        scene.instances.push_back(std::move(instance));
        return {};
    }
};

// Rejects a geometry just when its third property is a text other than "Mesh". One with fewer
// properties, or with no text there, is taken as a mesh.
bool is_mesh_geometry(const Model& model) {
    if (!model.geometry) return false;
    const auto& properties = model.geometry->properties;
    return properties.size() < 3 || !properties[2].is_text() || properties[2].text == "Mesh";
}

}  // namespace

// The path supplies names for the scene and the messages; the content comes from `bytes` alone.
// One model that fails ends the whole import, and the models converted before it are dropped.
std::expected<Scene, SceneIoError> read_scene_bytes(std::span<const std::uint8_t> bytes,
                                                    const std::filesystem::path& path) {
    const std::string file_name = path.filename().string();
    const auto fail = [&](const Failure& failure) {
        base::log_error("[formatio::fbx] {}", failure.line);
        return std::unexpected(refusal(SceneIoError::Kind::UnsupportedFormat, failure.reason, {}, failure.line));
    };
    base::log_error("[formatio::fbx] Importing '{}' ({} bytes)", file_name, bytes.size());
    auto tree = parse_tree(bytes);
    if (!tree)
        return fail({tree.error().reason, fmt::format("Failed to parse '{}': {}", file_name, tree.error().text)});
    auto objects = collect_objects(*tree);
    if (!objects) return fail({Reason::NoObjects, fmt::format("Failed to parse '{}': {}", file_name, objects.error())});
    // The builder keeps a reference to *objects, so `objects` must stay in scope until the last
    // model is added.
    SceneBuilder builder{*objects, {}, {}};
    builder.scene.name = internal::file_stem(path);
    for (std::size_t m = 0; m < objects->models.size(); ++m) {
        if (!is_mesh_geometry(objects->models[m])) continue;
        if (auto added = builder.add_model(m); !added) return fail(added.error());
    }
    base::log_error("[formatio::fbx] Converted {} mesh instances", builder.scene.instances.size());
    // The scene is a member of a local and would be copied on return without the explicit move.
    return std::move(builder.scene);
}

std::expected<Scene, SceneIoError> read_scene(const std::filesystem::path& path, const base::WorkProgress& progress) {
    return internal::read_file_scene(path, read_scene_bytes, progress);
}

}  // namespace tv::formatio::fbx
