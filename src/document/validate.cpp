// Cross-checks of a decoded document. Every comparison is between a value
// and a count already known, so hostile values cannot overflow a check.

#include "document/validate.h"

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "target/validate.h"

namespace tv::document {
namespace {

using editmesh::kNone;
using Check = std::expected<void, std::string>;

// Every check reports through here. The sentence names the record and field, and the callers
// further up put the index and name of the enclosing element in front of it.
Check fail(std::string text) { return std::unexpected(std::move(text)); }

// Exact equality is asked for, so an array that is too long is refused as well as one that is too
// short. With 6 edges and 5 flags the text reads "EdgeDataContainer.flags has 5 entries, expected
// one per edge (6)".
Check check_count(std::string_view record, std::string_view field, std::size_t actual, std::uint64_t expected,
                  std::string_view per) {
    if (actual == expected) return {};
    return fail(fmt::format("{}.{} has {} entries, expected one per {} ({})", record, field, actual, per, expected));
}

// Range checks only. They have to pass before check_links runs, because that function indexes the
// arrays with these ids without testing them again.
Check check_topology(const editmesh::Topology& t) {
    const std::uint64_t vertices = t.vcon.size();
    const std::uint64_t faces = t.fcon.size();
    const std::uint64_t halfedges = t.hcon.size();
    // Two half-edges make one edge. An odd count would leave the last one without a twin for
    // check_links to read, and halving it for the edge count would drop a half-edge.
    if (halfedges % 2 != 0) return fail(fmt::format("Topology.hcon has an odd number of half-edges ({})", halfedges));
    // Ids are 32-bit with all-ones meaning none, so no count may reach it.
    if (vertices >= kNone || faces >= kNone || halfedges >= kNone) {
        return fail(fmt::format("Topology holds too many elements ({} vertices, {} faces, {} half-edges)", vertices,
                                faces, halfedges));
    }
    for (std::size_t v = 0; v < t.vcon.size(); ++v) {
        // A vertex may have no half-edge, so kNone is let through before the range test, which it
        // would fail.
        if (t.vcon[v] != kNone && t.vcon[v] >= halfedges) {
            return fail(
                fmt::format("Topology.vcon[{}] is {}, not below the half-edge count {}", v, t.vcon[v], halfedges));
        }
    }
    for (std::size_t f = 0; f < t.fcon.size(); ++f) {
        // A face has no such exemption: kNone fails here too, because the half-edge count is
        // already known to lie below it.
        if (t.fcon[f] >= halfedges) {
            return fail(
                fmt::format("Topology.fcon[{}] is {}, not below the half-edge count {}", f, t.fcon[f], halfedges));
        }
    }
    for (std::size_t h = 0; h < t.hcon.size(); ++h) {
        const editmesh::HalfEdge& r = t.hcon[h];
        // kNone marks a half-edge that borders no face. The vertex, prev and next tests that
        // follow allow no none value, so every half-edge has an end vertex and both neighbours.
        if (r.face != kNone && r.face >= faces) {
            return fail(fmt::format("Topology.hcon[{}].face is {}, not below the face count {}", h, r.face, faces));
        }
        if (r.vertex >= vertices) {
            return fail(
                fmt::format("Topology.hcon[{}].vertex is {}, not below the vertex count {}", h, r.vertex, vertices));
        }
        if (r.prev >= halfedges) {
            return fail(
                fmt::format("Topology.hcon[{}].prev is {}, not below the half-edge count {}", h, r.prev, halfedges));
        }
        if (r.next >= halfedges) {
            return fail(
                fmt::format("Topology.hcon[{}].next is {}, not below the half-edge count {}", h, r.next, halfedges));
        }
    }
    return {};
}

// The links every walk over the mesh relies on, on a topology whose
// references are in range: next and prev are inverse (so every loop closes
// within the half-edge count), a loop keeps to one face, a half-edge and its
// twin end at different vertices and the next half-edge starts where the
// last one ended, each vertex handle leaves its vertex, and each face's
// loop holds all of the face's half-edges and at least three.
Check check_links(const editmesh::Topology& t) {
    using editmesh::twin;
    const std::uint32_t halfedges = t.halfedge_count();
    std::uint64_t face_halfedges = 0;
    for (std::uint32_t h = 0; h < halfedges; ++h) {
        const editmesh::HalfEdge& r = t.hcon[h];
        // If half-edges 4 and 5 both had 6 as next, hcon[6].prev could name only one of them and
        // the other would fail here. So no two share a next, following next from any half-edge
        // returns to it, and testing this one direction is enough to make prev the inverse.
        if (t.hcon[r.next].prev != h) {
            return fail(fmt::format("Topology.hcon[{}].next is {}, whose prev is {}", h, r.next, t.hcon[r.next].prev));
        }
        // Holding at every step, this gives the whole loop one face value. It covers kNone too, so
        // a loop along a border never turns into a face's loop.
        if (t.hcon[r.next].face != r.face) {
            return fail(fmt::format("Topology.hcon[{}].next is {}, which lies in another face", h, r.next));
        }
        if (r.vertex == t.hcon[twin(h)].vertex) {
            return fail(fmt::format("Topology.hcon[{}] and its twin both end at vertex {}", h, r.vertex));
        }
        // A half-edge stores only the vertex it ends at. Its start is read as the end of its twin,
        // here and in the vertex handle test below.
        if (t.hcon[twin(r.next)].vertex != r.vertex) {
            return fail(
                fmt::format("Topology.hcon[{}].next is {}, which does not start at vertex {}", h, r.next, r.vertex));
        }
        if (r.face != kNone) ++face_halfedges;
    }
    for (std::uint32_t v = 0; v < t.vertex_count(); ++v) {
        // The none test comes first because kNone cannot be used as an index.
        if (t.vcon[v] != kNone && t.hcon[twin(t.vcon[v])].vertex != v) {
            return fail(fmt::format("Topology.vcon[{}] is {}, which does not leave the vertex", v, t.vcon[v]));
        }
    }
    // Loops of different faces are disjoint, so these walks take at most
    // one step per half-edge in all.
    std::uint64_t walked = 0;
    for (std::uint32_t f = 0; f < t.face_count(); ++f) {
        const editmesh::HalfEdgeId start = t.fcon[f];
        // Together with the one-face rule above, this means the walk below meets only half-edges
        // of face f.
        if (t.hcon[start].face != f) {
            return fail(fmt::format("Topology.fcon[{}] is {}, which lies in another face", f, start));
        }
        std::uint32_t corners = 0;
        editmesh::HalfEdgeId h = start;
        // The start counts as the first corner. A half-edge that is its own next gives 1 and a
        // two-sided loop gives 2, and both are refused. The walk ends only because the first loop
        // of this function has already proved that next leads back to the start.
        do {
            ++corners;
            h = t.hcon[h].next;
        } while (h != start);
        if (corners < 3) return fail(fmt::format("Topology.fcon[{}] leads to a loop of {} half-edges", f, corners));
        walked += corners;
    }
    // This catches a face with a second loop that its handle does not reach. If a face owns loops
    // of 4 and 3 half-edges, 7 were counted but only 4 walked. A shortfall in one face cannot be
    // hidden by another, since no half-edge is walked twice.
    if (walked != face_halfedges) {
        return fail(
            fmt::format("Topology has {} half-edges with a face, but the face loops hold {}", face_halfedges, walked));
    }
    return {};
}

// The topology's counts are the reference that the data arrays are measured against, so it is
// checked first.
Check check_containers(const editmesh::Mesh& mesh) {
    const std::uint64_t vertices = mesh.topology.vcon.size();
    const std::uint64_t edges = mesh.topology.hcon.size() / 2;
    const std::uint64_t faces = mesh.topology.fcon.size();
    const std::uint64_t halfedges = mesh.topology.hcon.size();
    const Check checks[] = {
        check_count("VertexDataContainer", "positions", mesh.vdata.positions.size(), vertices, "vertex"),
        check_count("VertexDataContainer", "cage_offsets", mesh.vdata.cage_offsets.size(), vertices, "vertex"),
        check_count("VertexDataContainer", "flags", mesh.vdata.flags.size(), vertices, "vertex"),
        check_count("EdgeDataContainer", "flags", mesh.edata.flags.size(), edges, "edge"),
        check_count("FaceDataContainer", "loop_tags", mesh.fdata.loop_tags.size(), faces, "face"),
        check_count("FaceDataContainer", "uv_islands", mesh.fdata.uv_islands.size(), faces, "face"),
        check_count("FaceDataContainer", "flags", mesh.fdata.flags.size(), faces, "face"),
        check_count("HalfedgeDataContainer", "uvs", mesh.hdata.uvs.size(), halfedges, "half-edge"),
        check_count("HalfedgeDataContainer", "normal", mesh.hdata.normal.size(), halfedges, "half-edge"),
        check_count("HalfedgeDataContainer", "flags", mesh.hdata.flags.size(), halfedges, "half-edge"),
    };
    // All comparisons have been made by now; the first failure in the order listed is the one
    // reported.
    for (const Check& check : checks) {
        if (!check) return check;
    }
    return {};
}

Check check_texture(const std::optional<Texture>& texture, std::string_view field, std::uint32_t texel_bytes) {
    // A tile may lack any of its textures. One that is present with a width or height of 0 must
    // have no data.
    if (!texture) return {};
    // At most 2^32 * 2^32 * 4 bytes: computed in 128 bits so it cannot wrap.
    const unsigned __int128 expected = static_cast<unsigned __int128>(texture->width) * texture->height * texel_bytes;
    // For example, 256 x 256 texels of 4 bytes need exactly 262144 bytes.
    if (expected == texture->data.size()) return {};
    return fail(fmt::format("CpuUdim.{} is {} x {} texels of {} bytes, but its data has {} bytes", field,
                            texture->width, texture->height, texel_bytes, texture->data.size()));
}

Check check_texture_set(const TextureSet& set) {
    for (std::size_t i = 0; i < set.baked_udims.size(); ++i) {
        const CpuUdim& udim = set.baked_udims[i];
        Check checks[] = {
            check_texture(udim.color, "color", kColorTexelBytes),
            check_texture(udim.tangent_normal, "tangent_normal", kColorTexelBytes),
            check_texture(udim.occlusion, "occlusion", kOcclusionTexelBytes),
        };
        for (Check& check : checks) {
            // Adds the tile's index, and validate_model adds the set's, giving
            // "Model.texture_sets[0] (...): baked_udims[2]: CpuUdim.color is ...".
            if (!check) return fail(fmt::format("baked_udims[{}]: {}", i, check.error()));
        }
    }
    return {};
}

}  // namespace

// The order matters: each step relies on what the one before it has established, and the first
// failure ends the check.
std::expected<void, std::string> validate_mesh(const editmesh::Mesh& mesh) {
    if (auto topology = check_topology(mesh.topology); !topology) return topology;
    if (auto links = check_links(mesh.topology); !links) return links;
    return check_containers(mesh);
}

std::expected<void, DocumentError> validate_model(const Model& model) {
    const std::uint64_t texture_sets = model.texture_sets.size();
    for (std::size_t i = 0; i < model.objects.size(); ++i) {
        const Object& object = model.objects[i];
        if (auto mesh = validate_mesh(object.editmesh.source_mesh); !mesh) {
            return std::unexpected(DocumentError::deserialization(
                fmt::format("Model.objects[{}] ({:?}): editmesh: {}", i, object.name, mesh.error())));
        }
        if (object.target) {
            if (auto target = target::validate_target(*object.target); !target) {
                return std::unexpected(DocumentError::deserialization(
                    fmt::format("Model.objects[{}] ({:?}): target: {}", i, object.name, target.error())));
            }
        }
        // An object without a texture set passes. When the model has no sets, any index fails, 0
        // included.
        if (object.texture_set_index && *object.texture_set_index >= texture_sets) {
            return std::unexpected(DocumentError::deserialization(
                fmt::format("Model.objects[{}] ({:?}): texture_set_index is {}, not below the texture set count {}", i,
                            object.name, *object.texture_set_index, texture_sets)));
        }
    }
    for (std::size_t i = 0; i < model.texture_sets.size(); ++i) {
        if (auto set = check_texture_set(model.texture_sets[i]); !set) {
            return std::unexpected(DocumentError::deserialization(
                fmt::format("Model.texture_sets[{}] ({:?}): {}", i, model.texture_sets[i].name, set.error())));
        }
    }
    // No active object is valid, and is the only valid state for a model without objects.
    if (model.active_object && *model.active_object >= model.objects.size()) {
        return std::unexpected(
            DocumentError::deserialization(fmt::format("Model.active_object is {}, not below the object count {}",
                                                       *model.active_object, model.objects.size())));
    }
    return {};
}

std::expected<void, DocumentError> validate_document(const Document& document) {
    return validate_model(document.model);
}

}  // namespace tv::document
