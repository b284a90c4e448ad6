/*
 * Checks model validation by breaking one known good model in one place at a time. A small builder
 * makes the model, a table pairs each corruption with a piece of the expected error detail, and a
 * loop applies every row to a newly built model. Further tests confirm that unbroken models pass
 * and that, among several faults, the one reported is the first in document order. The expected
 * texts quote the builder's sizes, so a change to its mesh, target or textures must be carried
 * into the table.
 */
#include "document/validate.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace tv::document {
namespace {

using editmesh::kNone;

// Two objects: "Quad" with a two-triangle-free quad mesh
//
//   3 --- 2
//   |     |
//   0 --- 1
//
// and a one-triangle target, on texture set 0; "Empty" with nothing. One
// texture set with one baked tile (2 x 3 texels). Object 0 is active.
Model good_model() {
    // The default model brings no objects or texture sets of its own: the table expects an object
    // count of 2 and a texture set count of 1 after the additions here.
    Model m = default_model();
    Object quad;
    quad.name = "Quad";
    editmesh::Mesh& mesh = quad.editmesh.source_mesh;
    const auto v0 = mesh.add_vertex({0, 0, 0});
    const auto v1 = mesh.add_vertex({1, 0, 0});
    const auto v2 = mesh.add_vertex({1, 1, 0});
    const auto v3 = mesh.add_vertex({0, 1, 0});
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function returning
    // void. The face gives the mesh 4 vertices, 4 edges, 8 half-edges and 1 face, the sizes from
    // which the table derives its bad values.
    EXPECT_TRUE(mesh.add_face({v0, v1, v2, v3}).has_value());
    mesh.fdata.islands = {0};
    target::TargetGeometry g;
    // Three positions make 2 the highest valid index, which is why the table writes 3 to get the
    // first one out of range.
    g.positions = target::SharedArray<Vec3>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    g.indices = target::SharedArray<std::uint32_t>({0, 1, 2});
    // One bit for the one triangle. The bit count is kept apart from the words that store it, so a
    // corruption can clear the words and leave the count at 1.
    g.triangle_hidden = target::BitVec(1);
    g.triangle_component = target::SharedArray<std::uint8_t>({0});
    g.clusters = target::SharedArray<target::TargetCluster>({{1, 1, 0, {0, 0, 0}, {1, 1, 0}}});
    quad.target = target::Target{target::TargetMeshPieces{g}};
    // Refers to the set pushed further down, so the model is consistent only once the whole
    // function has run.
    quad.texture_set_index = 0;
    m.objects.push_back(std::move(quad));
    Object empty;
    empty.name = "Empty";
    m.objects.push_back(std::move(empty));

    TextureSet set;
    // Colour and tangent normal take 4 bytes per texel, 2 x 3 x 4 = 24, while occlusion takes one,
    // 2 x 3 = 6. The table swaps these two sizes to show that each texture is measured with its
    // own texel size.
    set.baked_udims.push_back(CpuUdim{{1001, 0},
                                      Texture{2, 3, std::vector<std::uint8_t>(24)},
                                      Texture{2, 3, std::vector<std::uint8_t>(24)},
                                      Texture{2, 3, std::vector<std::uint8_t>(6)}});
    m.texture_sets.push_back(std::move(set));
    m.active_object = 0;
    return m;
}

// Returns a reference into the model, so corruptions written through it change the model under
// test.
editmesh::Mesh& quad_mesh(Model& m) { return m.objects[0].editmesh.source_mesh; }

// One row of the table: a label for the trace, a change made in place to a good model, and the
// text its error must contain.
struct Corruption {
    const char* name;
    std::function<void(Model&)> apply;
    const char* expected;  // a part of the detail
};

TEST(ValidateModel, GoodModelsPass) {
    EXPECT_TRUE(validate_model(good_model()).has_value());
    EXPECT_TRUE(validate_model(default_model()).has_value());
    Document d{good_model()};
    EXPECT_TRUE(validate_document(d).has_value());
    // A vertex without edges and a boundary half-edge use the none id.
    Model m = good_model();
    // The new vertex has no face, so its handle stays none. The same value is refused for a face
    // handle or for the vertex of a half-edge, as the table shows.
    quad_mesh(m).add_vertex({2, 2, 2});
    EXPECT_EQ(quad_mesh(m).topology.vcon.back(), kNone);
    EXPECT_TRUE(validate_model(m).has_value());
}

// Out-of-range rows mostly use the first value past the end, such as half-edge 8 where 0 to 7
// exist, or face 1 where only 0 does, so a check that is off by one would let them through. The
// rows on links keep every index in range and break only the agreement between records, which a
// range check alone can't notice.
TEST(ValidateModel, EachBadIndexIsADeserializationErrorNamingTheField) {
    const Corruption corruptions[] = {
        // Topology references.
        {"odd half-edge count", [](Model& m) { quad_mesh(m).topology.hcon.pop_back(); }, "odd number"},
        {"vertex handle past the half-edges", [](Model& m) { quad_mesh(m).topology.vcon[2] = 8; },
         "Topology.vcon[2] is 8"},
        {"face handle none", [](Model& m) { quad_mesh(m).topology.fcon[0] = kNone; }, "Topology.fcon[0]"},
        {"half-edge face past the faces", [](Model& m) { quad_mesh(m).topology.hcon[1].face = 1; },
         "Topology.hcon[1].face is 1"},
        {"half-edge vertex none", [](Model& m) { quad_mesh(m).topology.hcon[3].vertex = kNone; },
         "Topology.hcon[3].vertex"},
        {"half-edge prev past", [](Model& m) { quad_mesh(m).topology.hcon[4].prev = 8; }, "Topology.hcon[4].prev"},
        {"half-edge next past", [](Model& m) { quad_mesh(m).topology.hcon[7].next = 100; }, "Topology.hcon[7].next"},
        // Links that every walk relies on.
        {"face loop back to its second half-edge",
         [](Model& m) {
             editmesh::Topology& t = quad_mesh(m).topology;
             // The last half-edge of the loop now skips the first and leads to the second, whose
             // prev still names the first. A walk along next from the face handle would circle
             // without coming back to its start.
             t.hcon[t.hcon[t.fcon[0]].prev].next = t.hcon[t.fcon[0]].next;
         },
         "whose prev is"},
        {"prev not the inverse of next",
         [](Model& m) {
             editmesh::Topology& t = quad_mesh(m).topology;
             // Only prev changes; the next links still form a proper loop, so the fault shows only
             // when the two directions are compared.
             std::swap(t.hcon[0].prev, t.hcon[2].prev);
         },
         "whose prev is"},
        {"half-edge leaves its face's loop",
         [](Model& m) { quad_mesh(m).topology.hcon[quad_mesh(m).topology.fcon[0]].face = kNone; },
         "lies in another face"},
        {"half-edge and twin end at one vertex",
         [](Model& m) { quad_mesh(m).topology.hcon[0].vertex = quad_mesh(m).topology.hcon[1].vertex; },
         "Topology.hcon[0] and its twin both end at vertex"},
        {"vertex handle enters the vertex",
         [](Model& m) { quad_mesh(m).topology.vcon[0] = editmesh::twin(quad_mesh(m).topology.vcon[0]); },
         "Topology.vcon[0]"},
        {"face handle on the boundary",
         [](Model& m) { quad_mesh(m).topology.fcon[0] = editmesh::twin(quad_mesh(m).topology.fcon[0]); },
         "Topology.fcon[0]"},
        // Data containers against the element counts.
        {"positions short", [](Model& m) { quad_mesh(m).vdata.positions.pop_back(); }, "VertexDataContainer.positions"},
        {"cage offsets long", [](Model& m) { quad_mesh(m).vdata.cage_offsets.push_back(0); },
         "VertexDataContainer.cage_offsets"},
        {"vertex flags", [](Model& m) { quad_mesh(m).vdata.flags.clear(); }, "VertexDataContainer.flags"},
        {"edge flags per half-edge", [](Model& m) { quad_mesh(m).edata.flags.resize(8); },
         "EdgeDataContainer.flags has 8 entries, expected one per edge (4)"},
        {"loop tags", [](Model& m) { quad_mesh(m).fdata.loop_tags.push_back(0); }, "FaceDataContainer.loop_tags"},
        {"uv islands", [](Model& m) { quad_mesh(m).fdata.uv_islands.clear(); }, "FaceDataContainer.uv_islands"},
        {"face flags", [](Model& m) { quad_mesh(m).fdata.flags.push_back(0); }, "FaceDataContainer.flags"},
        {"corner uvs", [](Model& m) { quad_mesh(m).hdata.uvs.pop_back(); }, "HalfedgeDataContainer.uvs"},
        {"corner normals", [](Model& m) { quad_mesh(m).hdata.normal.resize(4); }, "HalfedgeDataContainer.normal"},
        {"corner flags", [](Model& m) { quad_mesh(m).hdata.flags.clear(); }, "HalfedgeDataContainer.flags"},
        // Target.
        {"target index past positions",
         [](Model& m) { (*m.objects[0].target->pieces())[0].indices.make_mutable()[2] = 3; },
         "target: piece 0: TargetGeometry.indices[2] is 3"},
        {"hidden bits without words",
         [](Model& m) { (*m.objects[0].target->pieces())[0].triangle_hidden.bits.clear(); },
         "triangle_hidden has 0 words for 1 bits"},
        // Cross-record indices.
        {"texture set index past the sets", [](Model& m) { m.objects[1].texture_set_index = 1; },
         "Model.objects[1] (\"Empty\"): texture_set_index is 1, not below the texture set count 1"},
        {"texture set index huge", [](Model& m) { m.objects[0].texture_set_index = ~std::uint64_t{0}; },
         "texture_set_index is 18446744073709551615"},
        {"active object past the objects", [](Model& m) { m.active_object = 2; },
         "Model.active_object is 2, not below the object count 2"},
        // Texels against width and height.
        {"colour texels short", [](Model& m) { m.texture_sets[0].baked_udims[0].color->data.pop_back(); },
         "Model.texture_sets[0] (\"Texture Set\"): baked_udims[0]: CpuUdim.color is 2 x 3 texels of 4 bytes, but "
         "its data has 23 bytes"},
        {"normal texels counted as grey",
         [](Model& m) { m.texture_sets[0].baked_udims[0].tangent_normal->data.resize(6); }, "CpuUdim.tangent_normal"},
        {"occlusion texels counted as colour",
         [](Model& m) { m.texture_sets[0].baked_udims[0].occlusion->data.resize(24); }, "CpuUdim.occlusion"},
        {"width times height overflows 64 bits",
         [](Model& m) {
             Texture& t = *m.texture_sets[0].baked_udims[0].color;
             // The texel count, (2^32 - 1)^2, just fits in 64 bits, but 4 bytes per texel take the
             // size past them. The data is emptied, so the row needs no large allocation.
             t.width = 0xFFFFFFFFu;
             t.height = 0xFFFFFFFFu;
             t.data.clear();
         },
         "CpuUdim.color is 4294967295 x 4294967295"},
    };
    for (const Corruption& c : corruptions) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so no corruption carries over into the next.
        Model m = good_model();
        c.apply(m);
        const auto result = validate_model(m);
        // Fatal, because the lines below read the error, which exists only on failure. A row that
        // validates therefore ends the test, while a wrong text is recorded and the loop goes on.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, DocumentErrorKind::DeserializationError);
        // The message gives just the kind; the field and its value are in the detail, searched
        // next for the row's fragment.
        EXPECT_EQ(message(result.error()), "DeserializationError");
        EXPECT_NE(result.error().detail.find(c.expected), std::string::npos) << result.error().detail;
    }
}

// The order of checks decides which fault is named when there are several:
// objects first, in order, then texture sets, then the active object.
TEST(ValidateModel, NamesTheFirstFaultInDocumentOrder) {
    Model m = good_model();
    // The faults are planted in the reverse of the order in which they are checked: 5 against 2
    // objects, 9 against 1 texture set, 77 against 4 vertices. The one planted last must be named,
    // so the result can't come from the order of planting.
    m.active_object = 5;
    m.objects[1].texture_set_index = 9;
    quad_mesh(m).topology.hcon[0].vertex = 77;
    const auto result = validate_model(m);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().detail.find("Model.objects[0] (\"Quad\"): editmesh: Topology.hcon[0].vertex"),
              std::string::npos)
        << result.error().detail;
}

}  // namespace
}  // namespace tv::document
