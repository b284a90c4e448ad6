// Copy semantics of whole models and objects, and the state of a read
// object.

#include "document/model.h"

#include <gtest/gtest.h>

#include "document/document_error.h"

namespace tv::document {
namespace {

// Builds an object whose edit mesh and target describe the same triangle, and uses it to check
// which parts of a model are copied, shared, reset or compared. The clone test changes the copy
// and looks for the effect in the original. The read test sets run-time state and then expects
// reset_after_read to replace it, while the equality test changes one stored field per row on a
// new clone. The last test stands apart and checks the text of document errors.
Object object_with_target() {
    Object o;
    o.name = "Cube";
    const auto a = o.editmesh.source_mesh.add_vertex({0, 0, 0});
    const auto b = o.editmesh.source_mesh.add_vertex({1, 0, 0});
    const auto c = o.editmesh.source_mesh.add_vertex({0, 1, 0});
    EXPECT_TRUE(o.editmesh.source_mesh.add_face({a, b, c}).has_value());
    target::TargetGeometry g;
    g.positions = target::SharedArray<Vec3>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    g.indices = target::SharedArray<std::uint32_t>({0, 1, 2});
    g.triangle_hidden = target::BitVec(1);
    g.triangle_component = target::SharedArray<std::uint8_t>({0});
    g.clusters = target::SharedArray<target::TargetCluster>({{1, 1, 0, {0, 0, 0}, {1, 1, 0}}});
    g.replace_regions_block({{3}});
    o.target = target::Target{target::TargetMeshPieces{g}};
    return o;
}

TEST(ModelClone, DeepCopiesMeshesSharesTargetsAndTokens) {
    Model m = default_model();
    m.objects.push_back(object_with_target());
    m.texture_sets.emplace_back();
    m.active_object = 0;

    Model copy = m.clone();
    // Equality is checked before the edit below, so the later inequality can come from that edit
    // alone.
    EXPECT_EQ(copy, m);
    const Object& o = m.objects[0];
    const Object& c = copy.objects[0];
    EXPECT_EQ(c.token, o.token);
    // The two models have just compared equal although their property ids differ, so ids play no
    // part in equality.
    EXPECT_NE(c.snap_settings.rt_target.id(), o.snap_settings.rt_target.id());
    EXPECT_NE(copy.viewport_layout.settings.bake_display_mode.id(), m.viewport_layout.settings.bake_display_mode.id());

    // The edit mesh is the copy's own...
    copy.objects[0].editmesh.source_mesh.vdata.positions[0] = {5, 5, 5};
    EXPECT_NE(copy, m);
    EXPECT_EQ(m.objects[0].editmesh.source_mesh.vdata.positions[0], (Vec3{0, 0, 0}));
    // ...while the target's regions are shared with the original.
    const auto& piece = (*copy.objects[0].target->pieces())[0];
    EXPECT_TRUE(piece.shares_regions_with((*o.target->pieces())[0]));
}

TEST(ObjectRead, ResetAfterReadGivesANewTokenAndHidesUntilTheNextUpdate) {
    Object o = object_with_target();
    o.changes = ObjectChanges{false, false, false, false, false};
    o.working_symmetry.axis_enabled[0] = true;
    // The reset must bring this back to 0, so it has to start from another value for the check to
    // mean anything.
    o.inference.generation = 9;
    // This copy keeps the old token alive, so the new one cannot be given the same address and
    // compare equal by chance.
    const auto old_token = o.token;
    o.reset_after_read();
    EXPECT_NE(o.token, old_token);
    EXPECT_FALSE(o.effective_visibility);
    EXPECT_EQ(o.changes, ObjectChanges{});
    EXPECT_EQ(o.working_symmetry, default_symmetry());
    EXPECT_EQ(o.inference.generation, 0u);
    // Stored fields are untouched.
    EXPECT_EQ(o.name, "Cube");
    EXPECT_TRUE(o.target.has_value());
}

TEST(ObjectEquality, ComparesStoredFieldsOnly) {
    const Object a = object_with_target();
    Object b = a.clone();
    // Negating a's own value makes the two differ whatever the default is.
    b.effective_visibility = !a.effective_visibility;
    b.token = std::make_shared<const ObjectToken>();
    EXPECT_EQ(a, b);
    struct Change {
        const char* name;
        void (*apply)(Object&);
    };
    const Change changes[] = {
        {"name", [](Object& o) { o.name = "Other"; }},
        {"mute", [](Object& o) { o.visibility_mute = true; }},
        {"solo", [](Object& o) { o.visibility_solo = true; }},
        {"build point", [](Object& o) { o.editmesh.build_points.push_back({}); }},
        {"symmetry", [](Object& o) { o.editmesh.symmetry.snap_threshold = 0.5f; }},
        {"target", [](Object& o) { o.target = target::Target{target::GaussSplat{}}; }},
        {"snap", [](Object& o) { o.snap_settings.uv2d_pixel = true; }},
        {"texture set", [](Object& o) { o.texture_set_index = 0; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // A new clone per row keeps the changes from adding up; otherwise the first row's
        // difference would hide a later field that equality ignores.
        Object c = a.clone();
        change.apply(c);
        EXPECT_NE(a, c);
    }
}

TEST(DocumentErrorText, IsTheVariantNameWithTheExtensionWhenCarried) {
    EXPECT_EQ(message(DocumentError::deserialization("Model.active_object is 3")), "DeserializationError");
    EXPECT_EQ(message(DocumentError{DocumentErrorKind::FileNotFound, {}, {}}), "FileNotFound");
    EXPECT_EQ(message(DocumentError{DocumentErrorKind::InvalidFileExtension, "TV3", {}}),
              "InvalidFileExtension(\"TV3\")");
    // The kind decides whether the parentheses appear, not the text, so an empty extension is
    // still printed as a pair of quotes.
    EXPECT_EQ(message(DocumentError{DocumentErrorKind::InvalidFileExtension, "", {}}), "InvalidFileExtension(\"\")");
    EXPECT_EQ(message(DocumentError{DocumentErrorKind::InvalidFileExtension, "a\"b\\", {}}),
              "InvalidFileExtension(\"a\\\"b\\\\\")");
}

}  // namespace
}  // namespace tv::document
