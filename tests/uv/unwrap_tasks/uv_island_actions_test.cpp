/*
 * Runs the one-shot UV actions, which move, halve or reset the packing area, clear UVs or seams,
 * and align, grid or overlap selected islands. An action returns true when it changed the document
 * and then leaves one named undo step; when there is nothing to change it returns false and
 * records nothing. Tests read the result from the model, the step's name through last_step() and
 * complaints through texts(). Islands are picked by position, so the order in which meshes are
 * appended decides which selection byte belongs to which shape.
 */
#include "uv/unwrap_tasks/uv_island_actions.h"

#include <cmath>

#include <gtest/gtest.h>

#include "editmesh/uv_islands.h"
#include "support/catalog_translate.h"
#include "uv_document.h"

namespace tv::uv {
namespace {

using editmesh::Mesh;
using editmesh::Vec2;
using test::quad_row;
using test::UvDocument;

class IslandActionsTest : public UvDocument {
protected:
    std::vector<std::uint64_t> editing{0};

    // Gives an empty string when there is no step, so a missing step fails the comparison instead
    // of calling back() on an empty list.
    std::string last_step() const {
        return history.undo_steps().empty() ? std::string() : history.undo_steps().back()->description();
    }
};

TEST_F(IslandActionsTest, PackingAreaSteps) {
    struct Row {
        const char* name;
        document::Rect before;
        // A plain function pointer, so actions of this shape fit directly; half_packing_area takes
        // an extra argument and goes through a lambda without captures.
        bool (*action)(UvActionContext&, std::uint64_t);
        document::Rect after;
        const char* step;
    } rows[] = {
        {"next UDIM wraps after the tenth",
         {{9.0f, 0.0f}, {1, 1}},
         move_packing_area_to_next_udim,
         {{0.0f, 1.0f}, {1, 1}},
         "Move Packing Area to Next UDIM"},
        {"next UDIM drops fractions",
         {{2.7f, 1.2f}, {0.5f, 0.5f}},
         move_packing_area_to_next_udim,
         {{3.0f, 1.0f}, {0.5f, 0.5f}},
         "Move Packing Area to Next UDIM"},
        {"next UDIM from a negative fraction",
         {{-0.5f, 0.0f}, {1, 1}},
         move_packing_area_to_next_udim,
         {{1.0f, 0.0f}, {1, 1}},
         "Move Packing Area to Next UDIM"},
        {"reset", {{3.0f, 2.0f}, {0.25f, 0.5f}}, reset_packing_area, {{0, 0}, {1, 1}}, "Reset Packing Area"},
        {"half vertically",
         {{0, 0}, {0.5f, 1}},
         [](UvActionContext& c, std::uint64_t t) { return half_packing_area(c, t, 0); },
         {{0, 0}, {0.25f, 1}},
         "Half Packing Area Vertically"},
        {"half horizontally",
         {{0, 0}, {1, 1}},
         [](UvActionContext& c, std::uint64_t t) { return half_packing_area(c, t, 7); },
         {{0, 0}, {1, 0.5f}},
         "Half Packing Area Horizontally"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model.texture_sets[0].pack_rect = row.before;
        ASSERT_TRUE(row.action(ctx, 0));
        EXPECT_EQ(model.texture_sets[0].pack_rect, row.after);
        EXPECT_EQ(last_step(), row.step);
        // Checks that undo restores the exact rectangle, fractions included.
        ASSERT_TRUE(history.undo(model).has_value());
        EXPECT_EQ(model.texture_sets[0].pack_rect, row.before);
    }
}

TEST_F(IslandActionsTest, PackingAreaActionsThatChangeNothingRecordNothing) {
    EXPECT_FALSE(reset_packing_area(ctx, 0));  // already the whole tile
    // The fixture has one texture set, so indices 1 and 5 are out of range and must be refused
    // without a step.
    EXPECT_FALSE(reset_packing_area(ctx, 1));  // no such texture set
    EXPECT_FALSE(move_packing_area_to_next_udim(ctx, 5));
    EXPECT_TRUE(history.undo_steps().empty());
}

TEST_F(IslandActionsTest, ClearActionsRecordOnlyRealChangesAndUndoExactly) {
    Mesh mesh = quad_row(2);
    // Copied before the mesh is moved into the object; after that, mesh no longer holds them.
    const std::vector<Vec2> uvs = mesh.hdata.uvs;
    add_object(std::move(mesh));
    ASSERT_TRUE(clear_uv_mapping(ctx, 0));
    for (const Vec2 uv : uvs_of(0)) EXPECT_EQ(uv, (Vec2{0, 0}));
    // The UVs are all zero by now, so a second clear is no change. Together with the missing
    // object 3 it must leave the step count at one.
    EXPECT_FALSE(clear_uv_mapping(ctx, 0));
    EXPECT_FALSE(clear_uv_mapping(ctx, 3));
    ASSERT_EQ(history.undo_steps().size(), 1u);
    ASSERT_TRUE(history.undo(model).has_value());
    EXPECT_EQ(uvs_of(0), uvs);

    // The whole flag bytes are kept, so the check after undo would also notice other bits having
    // changed. quad_row(2) supplies one seam to clear.
    const std::vector<std::uint8_t> flags = mesh_of(0).edata.flags;
    ASSERT_TRUE(clear_uv_seams(ctx, 0));
    EXPECT_EQ(last_step(), "Clear UV Seams");
    for (const std::uint8_t f : mesh_of(0).edata.flags) EXPECT_EQ(f & editmesh::kEdgeSeam, 0);
    EXPECT_FALSE(clear_uv_seams(ctx, 0));
    ASSERT_TRUE(history.undo(model).has_value());
    EXPECT_EQ(mesh_of(0).edata.flags, flags);
}

// A 4 × 1 strip whose UVs are turned by 30° about (2, 0.5).
Mesh turned_strip() {
    Mesh mesh = test_support::grid(4, 1);
    test_support::project_uvs_xy(mesh);
    // 30° in radians. (2, 0.5) is the centre of the strip, so the turn leaves the centre of its
    // bounding box in place.
    const float a = 0.5235988f;
    for (Vec2& uv : mesh.hdata.uvs) {
        // The offset is taken before uv is overwritten, because both new coordinates need both old
        // ones.
        const Vec2 d{uv.x - 2.0f, uv.y - 0.5f};
        uv = {2.0f + std::cos(a) * d.x - std::sin(a) * d.y, 0.5f + std::sin(a) * d.x + std::cos(a) * d.y};
    }
    return mesh;
}

struct UvBox {
    Vec2 lo, hi;
};

// Bounds of the UVs that belong to faces. A mesh without faces gives an inverted, infinite box.
UvBox uv_box(const Mesh& mesh) {
    UvBox b{{INFINITY, INFINITY}, {-INFINITY, -INFINITY}};
    for (std::uint32_t h = 0; h < mesh.halfedge_count(); ++h) {
        // Boundary half-edges have no face; their UVs are no part of an island and could stretch
        // the box.
        if (mesh.topology.hcon[h].face == editmesh::kNone) continue;
        const Vec2 p = mesh.hdata.uvs[h];
        b.lo = {std::min(b.lo.x, p.x), std::min(b.lo.y, p.y)};
        b.hi = {std::max(b.hi.x, p.x), std::max(b.hi.y, p.y)};
    }
    return b;
}

TEST_F(IslandActionsTest, AlignTurnsTheLongSideAlongTheChosenAxisAboutTheBoxCentre) {
    for (const bool horizontal : {true, false}) {
        SCOPED_TRACE(horizontal ? "horizontal" : "vertical");
        // Starts over with a freshly turned strip at index 0, since the first pass leaves it
        // aligned.
        model.objects.clear();
        add_object(turned_strip());
        select_islands(0, {1});
        const UvBox before = uv_box(mesh_of(0));
        ASSERT_TRUE(align_uv_islands(ctx, editing, horizontal));
        EXPECT_EQ(last_step(), "Align UV Islands");
        const UvBox after = uv_box(mesh_of(0));
        const Vec2 size{after.hi.x - after.lo.x, after.hi.y - after.lo.y};
        // Turned by 30°, the 4 × 1 strip has a box of about 3.96 × 2.87. Sizes of exactly 4 and 1
        // appear only when its sides lie along the axes.
        EXPECT_NEAR(horizontal ? size.x : size.y, 4.0f, 1e-4f);
        EXPECT_NEAR(horizontal ? size.y : size.x, 1.0f, 1e-4f);
        // lo + hi is twice the centre, so equal sums mean the box centre stayed.
        EXPECT_NEAR(after.lo.x + after.hi.x, before.lo.x + before.hi.x, 1e-4f);
        EXPECT_NEAR(after.lo.y + after.hi.y, before.lo.y + before.hi.y, 1e-4f);
        // Aligned already: nothing to record.
        EXPECT_FALSE(align_uv_islands(ctx, editing, horizontal));
    }
}

TEST_F(IslandActionsTest, MakeGridReshapesGridsAndCountsTheRest) {
    // Island 0: a 2 × 2 grid with distorted UVs; island 1: a triangle fan,
    // which is no grid.
    Mesh mesh = test_support::grid(2, 2);
    test_support::project_uvs_xy(mesh);
    mesh.hdata.uvs[test_support::halfedge(mesh, 3, 4)] = {1.3f, 0.8f};
    Mesh fan = test_support::fan(5, false);
    test_support::project_uvs_xy(fan);
    // Only the positions move, as the fan's UVs were projected before. Without a shared vertex the
    // appended fan is an island of its own, number 1.
    for (editmesh::Vec3& p : fan.vdata.positions) p.x += 10.0f;
    mesh.append(fan);
    add_object(std::move(mesh));
    select_islands(0, {1, 1});
    // True although the fan fails: one reshaped island is enough for a step, and the other is only
    // counted in the notice.
    ASSERT_TRUE(make_grid(ctx, editing));
    EXPECT_EQ(last_step(), "Make Grid");
    EXPECT_EQ(texts(),
              std::vector<std::string>{
                  "1 selected UV island(s) could not be reshaped (invalid grid topology or degenerate geometry)"});
    auto islands = editmesh::UvIslands::build(mesh_of(0), nullptr);
    ASSERT_TRUE(islands.has_value());
    // The grid's corners now form an axis-aligned rectangle of straight rows.
    std::vector<float> us, vs;
    for (const Vec2 p : (*islands)[0].vertex_uvs) {
        us.push_back(p.x);
        vs.push_back(p.y);
    }
    std::sort(us.begin(), us.end());
    std::sort(vs.begin(), vs.end());
    // The grid has 3 × 3 vertices, so the sorted values form three runs of three equal ones, at 0
    // to 2, 3 to 5 and 6 to 8. First and last of a run being equal covers the middle one.
    for (std::size_t k = 0; k < 9; k += 3) {
        EXPECT_NEAR(us[k], us[k + 2], 1e-5f);
        EXPECT_NEAR(vs[k], vs[k + 2], 1e-5f);
    }

    // The fan is still no grid; told so in the UI language.
    ctx.translate = test_support::catalog_translate("ja");
    // The result is not checked, because the grid is already in shape and only the notice matters
    // here. The English notice is still in the list, hence back().
    make_grid(ctx, editing);
    EXPECT_EQ(texts().back(), "選択した UV アイランドのうち 1 個は、形を整えられませんでした（グリッドのトポロジーが正しくないか、"
                              "ジオメトリが退化しています）");
}

TEST_F(IslandActionsTest, OverlapCopiesTheReferenceLayoutOntoMatchingAndMirroredIslands) {
    // Three 2 × 1 strips side by side, each its own island; the third is
    // mirrored in 3D (and in its UVs), the fourth has a different shape.
    Mesh mesh = test_support::grid(2, 1);
    for (int copy = 1; copy <= 2; ++copy) {
        Mesh other = test_support::grid(2, 1);
        // Copy 1 lands at x from 3 to 5 and copy 2, mirrored, at -6 down to -8. With the first
        // strip at 0 to 2 and the odd one at 20 to 23, no two overlap.
        for (editmesh::Vec3& p : other.vdata.positions) p.x = copy == 2 ? -p.x - 3.0f * copy : p.x + 3.0f * copy;
        if (copy == 2) {
            // Mirroring flips the winding; rebuild the faces the other way round.
            Mesh mirrored;
            for (const editmesh::Vec3 p : other.vdata.positions) mirrored.add_vertex(p);
            // Grid vertices 0 to 2 are the lower row and 3 to 5 the upper. With x mirrored, 0, 3,
            // 4, 1 runs anticlockwise, as 0, 1, 4, 3 did before.
            test_support::must_add(mirrored, {0, 3, 4, 1});
            test_support::must_add(mirrored, {1, 4, 5, 2});
            other = std::move(mirrored);
        }
        mesh.append(other);
    }
    Mesh odd = test_support::grid(3, 1);
    for (editmesh::Vec3& p : odd.vdata.positions) p.x += 20.0f;
    mesh.append(odd);
    // Projected only now, so that the UVs follow the final positions: the copies start apart from
    // the reference, and copy 2 is mirrored in UV too.
    test_support::project_uvs_xy(mesh);
    add_object(std::move(mesh));
    select_islands(0, {1, 1, 1, 1});
    auto before = editmesh::UvIslands::build(mesh_of(0), nullptr);
    ASSERT_TRUE(before && before->size() == 4u);

    ASSERT_TRUE(overlap_uv_islands(ctx, editing));
    // Only the 3 × 1 strip is counted; the mirrored one matches the reference.
    EXPECT_EQ(texts(), std::vector<std::string>{"1 selected UV island(s) could not be overlapped onto the reference "
                                                "island (topology did not match)"});
    auto after = editmesh::UvIslands::build(mesh_of(0), nullptr);
    ASSERT_TRUE(after.has_value());
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        auto ref = (*before)[0].vertex_uvs, got = (*after)[i].vertex_uvs;
        const auto order = [](Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); };
        // Matching may pair the vertices in another order, above all for the mirrored strip, so
        // both lists are sorted and compared as sets of points. Exact equality holds because the
        // coordinates are copied, not computed anew.
        std::sort(ref.begin(), ref.end(), order);
        std::sort(got.begin(), got.end(), order);
        EXPECT_EQ(got, ref);
    }
    // The island that did not match keeps its UVs, so here even the order must agree.
    EXPECT_EQ((*after)[3].vertex_uvs, (*before)[3].vertex_uvs);
}

TEST_F(IslandActionsTest, OverlapWithOneSelectedIslandDoesNothing) {
    add_object(quad_row(2));
    // Island 0 is left out, so there is a reference but nothing to lay onto it; this passes
    // without a notice.
    select_islands(0, {0, 1});
    EXPECT_FALSE(overlap_uv_islands(ctx, editing));
    EXPECT_TRUE(texts().empty());
    EXPECT_TRUE(history.undo_steps().empty());
}

TEST_F(IslandActionsTest, UndoThatCannotBeRecordedChangesNothingAndSaysSo) {
    add_object(turned_strip());
    select_islands(0, {1});
    // Gives the reset something to change. On the default area it would return false before any
    // recording was tried, and no text would appear.
    model.texture_sets[0].pack_rect.position = {2, 0};
    const std::vector<Vec2> uvs = uvs_of(0);
    ctx.store = nullptr;  // every snapshot store fails
    EXPECT_FALSE(align_uv_islands(ctx, editing, true));
    EXPECT_FALSE(clear_uv_mapping(ctx, 0));
    EXPECT_FALSE(reset_packing_area(ctx, 0));
    // A change that cannot be undone must not be made, so the UVs and the packing area stay
    // exactly as they were.
    EXPECT_EQ(uvs_of(0), uvs);
    EXPECT_EQ(model.texture_sets[0].pack_rect.position, (Vec2{2, 0}));
    EXPECT_EQ(texts(), (std::vector<std::string>{document::undo_not_recorded_text("Align UV Islands"),
                                                 document::undo_not_recorded_text("Clear UV Mapping"),
                                                 document::undo_not_recorded_text("Reset Packing Area")}));
    EXPECT_TRUE(history.undo_steps().empty());
}

}  // namespace
}  // namespace tv::uv
