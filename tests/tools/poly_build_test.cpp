// The Poly Build tool through the real interaction path, over a flat square
// target seen straight from above: placing points and building quads,
// extrusion, merge on drop, undo, the screen tests of the candidate
// polygon, and a long random run that keeps the mesh valid.

#include "tools/internal/poly_build_tool.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "document/update/camera_math.h"
#include "document/update/object_edits.h"
#include "support/mesh_builders.h"
#include "support/target_shapes.h"
#include "tools/internal/poly_build_snapping.h"
#include "tools/internal/screen_queries.h"
#include "tools/support/tool_harness.h"

namespace tv::tools {
namespace poly_build_test {

using base::Vec2;
using base::Vec3;
using editmesh::Mesh;
using harness::ToolHarness;
using Kind = PickElement::Kind;

constexpr std::uint8_t kPolyBuildKind = 5;

// A square target of half-size 2 in the plane z = 0 (the view shows it from
// x = 221 to 1057 px), an empty edit mesh, Poly Build chosen.
class PolyBuildHarness {
public:
    explicit PolyBuildHarness(PolyBuildMode mode, float target_size = 2.0f) {
        h.object().editmesh.source_mesh = Mesh{};
        h.object().target = test_support::mesh_target({test_support::square_piece(0.0f, target_size)});
        h.model().viewport_layout.shared_camera.camera_scene_shared.camera =
            harness::camera_looking_at_origin({0.0f, 0.0f, 6.0f});
        h.state().tool_settings.polybuild_mode.value = static_cast<std::uint8_t>(mode);
        h.choose(ToolStage::Retopology, kPolyBuildKind);
        h.refresh();
    }

    Mesh& mesh() { return h.object().editmesh.source_mesh; }
    std::vector<Vec3>& points() { return h.object().editmesh.build_points; }

    const document::Camera& camera() { return h.viewport().frame_camera; }

    Vec2 pixel_of(Vec3 p) {
        const auto q = document::project_to_pixel(p, ToolHarness::kWidth, ToolHarness::kHeight,
                                                  document::view_projection(camera(), ToolHarness::kWidth,
                                                                            ToolHarness::kHeight));
        return {q.x, q.y};
    }
    // The point of the plane z = 0 under a pixel.
    Vec3 on_plane(Vec2 pixel) {
        const document::Ray ray =
            document::pixel_ray(camera(), ToolHarness::kWidth, ToolHarness::kHeight, pixel.x, pixel.y);
        const float t = -ray.origin.z / ray.direction.z;
        return {ray.origin.x + t * ray.direction.x, ray.origin.y + t * ray.direction.y, 0.0f};
    }

    void click(Vec2 p) { drag({p}); }
    // A press at the first point, moves through the others, the release at
    // the last.
    void drag(const std::vector<Vec2>& path, bool then_frame = true) {
        h.press(path.front().x, path.front().y);
        for (std::size_t i = 1; i < path.size(); ++i) h.move(path[i].x, path[i].y);
        h.release(path.back().x, path.back().y);
        if (then_frame) h.run_frame();
    }

    // Replaces the edit mesh by quads over the plane, one per corner list of
    // pixel positions; quads share the corners they list at the same pixel.
    void use_quads(const std::vector<std::array<Vec2, 4>>& quads) {
        Mesh m;
        std::vector<Vec2> corner_pixels;
        const auto vertex_for = [&](Vec2 p) {
            for (std::size_t v = 0; v < corner_pixels.size(); ++v) {
                if (corner_pixels[v].x == p.x && corner_pixels[v].y == p.y) return static_cast<editmesh::VertexId>(v);
            }
            corner_pixels.push_back(p);
            return m.add_vertex(on_plane(p));
        };
        for (const auto& quad : quads) {
            std::array<editmesh::VertexId, 4> ids{};
            // Clockwise on the screen: the face is added the other way round
            // so that it faces the camera.
            for (std::size_t i = 0; i < 4; ++i) ids[3 - i] = vertex_for(quad[i]);
            EXPECT_TRUE(m.add_face(ids));
        }
        mesh() = std::move(m);
        h.refresh();
    }

    // The vertex nearest a pixel.
    editmesh::VertexId vertex_at(Vec2 pixel) {
        editmesh::VertexId best = 0;
        float best_distance = INFINITY;
        for (editmesh::VertexId v = 0; v < mesh().vertex_count(); ++v) {
            const Vec2 p = pixel_of(mesh().vdata.positions[v]);
            const float d = std::hypot(p.x - pixel.x, p.y - pixel.y);
            if (d < best_distance) {
                best = v;
                best_distance = d;
            }
        }
        return best;
    }

    // Whether the edge between the vertices at two pixels has a face on
    // both sides.
    bool interior_edge_between(Vec2 a, Vec2 b) {
        const auto e = mesh().topology.find_edge(vertex_at(a), vertex_at(b));
        return e && !mesh().topology.halfedge_is_boundary(2 * *e) && !mesh().topology.halfedge_is_boundary(2 * *e + 1);
    }

    // A context seen by the hover evaluation at `pointer`.
    ToolContext hover_context(Vec2 pointer, PolyBuildTopology topology = PolyBuildTopology::Quads) {
        ToolContext context;
        context.view = h.view_cache();
        context.pointer = pointer;
        context.options.resize(slot_index(ToolOptionSlot::PolyBuildMerge) + 1, ToolOption{.value = std::uint8_t{0}});
        context.options[slot_index(ToolOptionSlot::PolyBuildMode)].value = h.state().tool_settings.polybuild_mode.value;
        context.options[slot_index(ToolOptionSlot::PolyBuildTopology)].value = static_cast<std::uint8_t>(topology);
        context.options[slot_index(ToolOptionSlot::PolyBuildMerge)].value = true;
        return context;
    }

    ToolHarness h;
};

// No vertex without edges, no edge without faces, and a consistent topology.
void expect_clean_mesh(const Mesh& mesh, const std::string& where) {
    const auto valid = mesh.topology.validate();
    ASSERT_TRUE(valid.has_value()) << where << ": " << valid.error();
    for (editmesh::VertexId v = 0; v < mesh.vertex_count(); ++v) {
        ASSERT_NE(mesh.topology.vcon[v], editmesh::kNone) << where << ": vertex " << v << " is isolated";
    }
}

// The quad centred on `centre` with half-size `r` pixels, corners clockwise
// on the screen from the top left.
std::array<Vec2, 4> pixel_square(Vec2 centre, float r) {
    return {{{centre.x - r, centre.y - r},
             {centre.x + r, centre.y - r},
             {centre.x + r, centre.y + r},
             {centre.x - r, centre.y + r}}};
}

TEST(PolyBuild, FourPlacedPointsAndAClickInsideBuildOneQuad) {
    PolyBuildHarness t(PolyBuildMode::BuildPoints);
    for (const Vec2 p : pixel_square({640, 360}, 60)) t.click(p);
    ASSERT_EQ(t.points().size(), 4u) << "a click on empty target places a point";
    EXPECT_EQ(t.mesh().face_count(), 0u);
    const auto before_quad = t.h.edit_mesh_bytes();

    t.click({640, 360});
    EXPECT_EQ(t.mesh().face_count(), 1u);
    EXPECT_EQ(t.mesh().vertex_count(), 4u);
    EXPECT_TRUE(t.points().empty()) << "the points became the quad's vertices";
    expect_clean_mesh(t.mesh(), "after the quad");
    EXPECT_EQ(t.h.undo_steps(), std::vector<std::string>(5, "Poly Build"));

    ASSERT_TRUE(t.h.undo());
    EXPECT_EQ(t.h.edit_mesh_bytes(), before_quad) << "undo restores the points and the empty mesh";
}

// A click that builds nothing is no undo step (undo would seem to do
// nothing): on the target beside the mesh in Extrude, off the target in Drag.
TEST(PolyBuild, AClickThatBuildsNothingRecordsNoStep) {
    struct Case {
        PolyBuildMode mode;
        Vec2 at;
    };
    for (const Case c : {Case{PolyBuildMode::Extrude, {400, 200}}, Case{PolyBuildMode::Drag, {100, 360}}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        PolyBuildHarness t(c.mode);
        t.use_quads({pixel_square({600, 360}, 40)});
        const auto before = t.h.edit_mesh_bytes();
        t.click(c.at);
        EXPECT_EQ(t.h.edit_mesh_bytes(), before);
        EXPECT_TRUE(t.h.undo_steps().empty());
        EXPECT_FALSE(t.h.interaction_open());
    }
}

TEST(PolyBuild, ExtrudePullsABoundaryEdgeIntoANewQuad) {
    PolyBuildHarness t(PolyBuildMode::Extrude);
    t.use_quads({pixel_square({600, 360}, 40)});
    const auto before = t.h.edit_mesh_bytes();

    // The right edge runs from (640, 320) to (640, 400); pull it 40 px right.
    t.drag({{645, 360}, {665, 360}, {685, 360}});
    ASSERT_EQ(t.mesh().face_count(), 2u);
    ASSERT_EQ(t.mesh().vertex_count(), 6u);
    expect_clean_mesh(t.mesh(), "after the extrusion");
    for (const editmesh::VertexId v : {4u, 5u}) {
        const Vec2 p = t.pixel_of(t.mesh().vdata.positions[v]);
        EXPECT_NEAR(p.x, 685.0f, 1.0f) << "the far edge follows the pointer";
    }
    EXPECT_EQ(t.h.undo_steps(), std::vector<std::string>{"Poly Build"});
    ASSERT_TRUE(t.h.undo());
    EXPECT_EQ(t.h.edit_mesh_bytes(), before) << "undo restores the mesh before the press";
}

// The notices the interaction has posted.
std::vector<std::string> notice_texts(ToolHarness& h) {
    std::vector<std::string> texts;
    for (const base::Notification& n : h.state().notifications.snapshot()) texts.push_back(n.text);
    return texts;
}

// Dragged on past the target's edge (its right side is at x = 1057 px), the
// far edge stays where the pointer last had it on the target and the quad
// is built there; dragged straight off the target, nothing can be built
// and the user is told why.
TEST(PolyBuild, AnExtrusionDraggedOffTheTargetKeepsItsLastPlaceOrSaysWhyNothingWasBuilt) {
    const std::string off_target = "Nothing was extruded: drag the new edge over the target.";
    const struct {
        const char* name;
        std::vector<Vec2> path;
        std::uint32_t faces;
        float far_x;  // where the far edge lands, when it does
    } rows[] = {
        {"on the target, then off it", {{1005, 360}, {1020, 360}, {1030, 360}, {1100, 360}, {1120, 360}}, 2, 1030.0f},
        {"straight off the target", {{1005, 360}, {1100, 360}, {1120, 360}}, 1, 0.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PolyBuildHarness t(PolyBuildMode::Extrude);
        t.use_quads({pixel_square({960, 360}, 40)});  // its right edge at x = 1000
        t.h.press(row.path.front().x, row.path.front().y);
        for (std::size_t i = 1; i < row.path.size(); ++i) {
            t.h.move(row.path[i].x, row.path[i].y);
            if (row.faces == 2) {
                EXPECT_EQ(t.mesh().face_count(), 2u) << "the preview quad stays, move " << i;
            }
        }
        t.h.release(row.path.back().x, row.path.back().y);
        t.h.run_frame();
        ASSERT_EQ(t.mesh().face_count(), row.faces);
        expect_clean_mesh(t.mesh(), row.name);
        if (row.faces == 2) {
            ASSERT_EQ(t.mesh().vertex_count(), 6u);
            const auto& p = t.mesh().vdata.positions;
            EXPECT_NEAR((t.pixel_of(p[4]).x + t.pixel_of(p[5]).x) / 2, row.far_x, 1.0f) << "the last place on the target";
            EXPECT_EQ(t.h.undo_steps(), std::vector<std::string>{"Poly Build"});
            EXPECT_TRUE(notice_texts(t.h).empty());
        } else {
            EXPECT_EQ(t.mesh().vertex_count(), 4u);
            EXPECT_EQ(notice_texts(t.h), std::vector<std::string>{off_target});
        }
    }
}

TEST(PolyBuild, MergeOnDropZipsTheExtrusionOntoAMatchingBoundaryEdge) {
    PolyBuildHarness t(PolyBuildMode::Extrude);
    // Two quads 60 px apart; the left one's right edge is pulled onto the
    // right one's left edge.
    t.use_quads({pixel_square({560, 360}, 40), pixel_square({700, 360}, 40)});
    t.drag({{605, 360}, {630, 360}, {660, 360}});
    EXPECT_EQ(t.mesh().face_count(), 3u);
    EXPECT_EQ(t.mesh().vertex_count(), 8u) << "the far vertices merged into the other quad's";
    expect_clean_mesh(t.mesh(), "after the zip");
    EXPECT_EQ(t.mesh().topology.validate().has_value(), true);
}

// The pointer pulled back over the quad mirrors the extrusion outward, so
// the far edge lands on the neighbour's edge while the pointer is far from
// any boundary edge: the far vertices find that edge by its vertices.
TEST(PolyBuild, MergeOnDropZipsOntoTheBoundaryEdgeUnderTheFarVertices) {
    for (const bool merge : {true, false}) {
        SCOPED_TRACE(merge ? "merge on drop" : "no merge on drop");
        PolyBuildHarness t(PolyBuildMode::Extrude);
        t.h.state().tool_settings.polybuild_merge_on_drop.value = merge;
        t.use_quads({pixel_square({520, 360}, 60), pixel_square({700, 360}, 60)});
        // The right edge (x = 580) is mirrored to x = 640, the left edge of
        // the other quad.
        t.drag({{576, 360}, {560, 360}, {540, 360}, {520, 360}});
        EXPECT_EQ(t.mesh().face_count(), 3u);
        EXPECT_EQ(t.mesh().vertex_count(), merge ? 8u : 10u);
        EXPECT_EQ(t.interior_edge_between({640, 300}, {640, 420}), merge) << "the two edges became one";
        expect_clean_mesh(t.mesh(), "after the drop");
    }
}

// A slit between two quads, its tip at the bottom end of the left quad's
// right edge, with two quads below joining them there.
constexpr Vec2 kSlitTip{580, 420};
constexpr Vec2 kSlitFarSide{588, 300};
void use_slit(PolyBuildHarness& t) {
    t.use_quads({{{{460, 300}, {580, 300}, kSlitTip, {460, 420}}},
                 {{kSlitFarSide, {700, 300}, {700, 420}, kSlitTip}},
                 {{{460, 420}, kSlitTip, {580, 480}, {460, 480}}},
                 {{kSlitTip, {700, 420}, {700, 480}, {580, 480}}}});
}

// The pulled edge is one side of the slit: its far edge folds its bottom
// vertex back onto the tip and its top vertex onto the other side of the
// slit, which closes.
TEST(PolyBuild, MergeOnDropFoldsBackAndZipsAlongTheBoundary) {
    PolyBuildHarness t(PolyBuildMode::Extrude);
    use_slit(t);
    ASSERT_EQ(t.mesh().vertex_count(), 10u);
    // Mirrored, the far edge runs from (587, 302) to (585, 422): 7 px from
    // the top base vertex, 5 px from the tip.
    t.drag({{576, 360}, {575, 361}, {574, 362}});
    EXPECT_EQ(t.mesh().face_count(), 5u);
    EXPECT_EQ(t.mesh().vertex_count(), 10u) << "both far vertices merged";
    EXPECT_TRUE(t.interior_edge_between(kSlitTip, kSlitFarSide)) << "the slit is closed";
    EXPECT_FALSE(t.interior_edge_between({580, 300}, kSlitFarSide)) << "the new triangle's outer edge stays open";
    expect_clean_mesh(t.mesh(), "after the drop");
}

// The same slit; the last move folds the top far vertex onto its base
// vertex, and the release lands beside the slit's other side, whose zip
// names the tip for the bottom far vertex. The top one keeps its base
// vertex, so the quad first becomes a triangle, and then folding the
// bottom one onto the tip would flatten that triangle: the second merge is
// refused, and the first is not kept either.
TEST(PolyBuild, WhenTheSecondMergeIsRefusedTheMeshStaysAsItWas) {
    PolyBuildHarness t(PolyBuildMode::Extrude);
    use_slit(t);
    t.h.press(576, 360);
    t.h.move(575, 360);
    t.h.move(574, 359);
    ASSERT_EQ(t.mesh().vertex_count(), 12u);
    const editmesh::VertexId q3 = t.mesh().vertex_count() - 2;
    ASSERT_EQ(t.mesh().vdata.positions[q3], t.mesh().vdata.positions[t.vertex_at({580, 300})])
        << "the top far vertex folded back onto its base vertex";
    const auto before_release = t.h.edit_mesh_bytes();
    t.h.release(590, 360);
    EXPECT_EQ(t.mesh().vertex_count(), 12u);
    EXPECT_EQ(t.mesh().face_count(), 5u);
    EXPECT_EQ(t.h.edit_mesh_bytes(), before_release) << "no merge was kept";
    expect_clean_mesh(t.mesh(), "after the release");
    EXPECT_EQ(t.h.undo_steps(), std::vector<std::string>{"Poly Build"});
}

// Targets that would not make the far edge one with an edge of the mesh:
// only the far vertex nearer its target keeps it.
TEST(PolyBuild, FarVerticesKeepOnlyTargetsThatZip) {
    PolyBuildHarness t(PolyBuildMode::Extrude);
    t.use_quads({pixel_square({520, 360}, 60), pixel_square({700, 360}, 60)});
    t.h.state().tool_settings.polybuild_merge_on_drop.value = false;
    t.drag({{576, 360}, {600, 360}, {610, 360}});  // the far edge at x = 610
    ASSERT_EQ(t.mesh().face_count(), 3u);
    const editmesh::EdgeId fresh = *t.mesh().topology.find_edge(t.vertex_at({610, 300}), t.vertex_at({610, 420}));
    const editmesh::EdgeId base = *t.mesh().topology.find_edge(t.vertex_at({580, 300}), t.vertex_at({580, 420}));
    const auto quad = find_quad_across_edges(t.mesh().topology, base, fresh);
    ASSERT_TRUE(quad);
    ASSERT_EQ(t.pixel_of(t.mesh().vdata.positions[quad->q3]).y, 300.0f) << "q3 is the top far vertex";
    struct Case {
        const char* name;
        Vec2 q3_target, q2_target;
        bool q3_keeps, q2_keeps;
    };
    const Vec2 top_left{640, 300}, bottom_left{640, 420}, top_right{760, 300}, bottom_right{760, 420};
    const std::vector<Case> cases = {
        {"the edge the far edge zips onto", top_left, bottom_left, true, true},
        {"one vertex, nearer q3", top_left, top_left, true, false},
        {"one vertex, nearer q2", bottom_left, bottom_left, false, true},
        {"an edge across the pull, nearer q3", top_left, top_right, true, false},
        {"an edge across the pull, nearer q2", bottom_right, bottom_left, false, true},
    };
    const Vec2 a_pixel = t.pixel_of(t.mesh().vdata.positions[quad->q3]);
    const Vec2 b_pixel = t.pixel_of(t.mesh().vdata.positions[quad->q2]);
    for (const Case& c : cases) {
        const EdgeSnap kept = keep_consistent_targets(t.mesh(), *t.h.view_cache(), *quad, fresh,
                                                      {t.vertex_at(c.q3_target), t.vertex_at(c.q2_target)},
                                                      {a_pixel, b_pixel});
        EXPECT_EQ(kept.q3.has_value(), c.q3_keeps) << c.name;
        EXPECT_EQ(kept.q2.has_value(), c.q2_keeps) << c.name;
    }
}

// An L of three quads; the lower quad's right edge is pulled into the notch
// so that one far vertex lands on the corner of the quad above the notch
// and the other on open target. That vertex merges, and the quad's side
// becomes one edge with the upper quad's bottom edge, whichever way the
// pulled edge runs.
TEST(PolyBuild, MergeOnDropWeldsAFarVertexDroppedOnAVertexAlone) {
    const struct {
        const char* name;
        std::vector<std::array<Vec2, 4>> quads;
        std::vector<Vec2> path;
        Vec2 corner, inner;  // the vertex landed on, and the notch's inner corner
    } rows[] = {
        {"upwards into the notch",
         {pixel_square({560, 440}, 40), pixel_square({640, 440}, 40), pixel_square({560, 360}, 40)},
         {{640, 396}, {640, 380}, {640, 360}, {640, 340}, {640, 320}},
         {600, 320},
         {600, 400}},
        {"rightwards into the notch",
         {pixel_square({560, 360}, 40), pixel_square({640, 360}, 40), pixel_square({560, 440}, 40)},
         {{604, 440}, {620, 440}, {640, 440}, {660, 440}, {680, 440}},
         {680, 400},
         {600, 400}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PolyBuildHarness t(PolyBuildMode::Extrude);
        t.use_quads(row.quads);
        ASSERT_EQ(t.mesh().vertex_count(), 8u);
        ASSERT_EQ(t.mesh().edge_count(), 10u);
        t.drag(row.path);
        EXPECT_EQ(t.mesh().face_count(), 4u);
        EXPECT_EQ(t.mesh().vertex_count(), 9u) << "the far vertex merged into the corner";
        EXPECT_EQ(t.mesh().edge_count(), 12u);
        EXPECT_TRUE(t.interior_edge_between(row.inner, row.corner)) << "the notch's sides became one edge";
        expect_clean_mesh(t.mesh(), "after the drop");
    }
}

// A corner dropped on another quad's corner merges with it only with
// merge on drop.
TEST(PolyBuild, ADraggedVertexMergesWhereItIsDropped) {
    for (const bool merge : {true, false}) {
        SCOPED_TRACE(merge ? "merge on drop" : "no merge on drop");
        PolyBuildHarness t(PolyBuildMode::Drag);
        t.h.state().tool_settings.polybuild_merge_on_drop.value = merge;
        t.use_quads({pixel_square({560, 360}, 40), pixel_square({700, 360}, 40)});
        // The left quad's top right corner onto the right quad's top left.
        t.drag({{600, 320}, {630, 320}, {660, 320}});
        EXPECT_EQ(t.mesh().face_count(), 2u);
        EXPECT_EQ(t.mesh().vertex_count(), merge ? 7u : 8u);
        expect_clean_mesh(t.mesh(), "after the drop");
    }
}

// The target ends at x = 221 px, so every placement ray beyond it misses.
TEST(PolyBuild, AnExtrusionWhoseRaysMissIsDeletedAtRelease) {
    PolyBuildHarness t(PolyBuildMode::Extrude);
    t.use_quads({{{{190, 320}, {230, 320}, {230, 400}, {190, 400}}}});
    // The quad's left edge lies off the target's edge, on x = 190 px; a
    // pull to the left keeps every ray off the target.
    const std::vector<Vec3> before = t.mesh().vdata.positions;
    t.drag({{185, 360}, {160, 360}, {120, 360}});
    EXPECT_EQ(t.mesh().face_count(), 1u);
    EXPECT_EQ(t.mesh().vertex_count(), 4u) << "no vertex of the deleted quad is left";
    EXPECT_EQ(t.mesh().vdata.positions, before);
    expect_clean_mesh(t.mesh(), "after the release");
    EXPECT_TRUE(t.h.undo_steps().empty()) << "an extrusion that built nothing is no step";
    EXPECT_EQ(notice_texts(t.h), std::vector<std::string>{"Nothing was extruded: drag the new edge over the target."});
}

// A drag in Extrude that ends with nothing built records no step, though
// the frames during the drag brought the mesh's derived data (UV islands)
// up to the extrusion: one pulled out and back onto its base edge, one
// whose rays leave the target, one beside the mesh. After the next frame
// the mesh is as it was, bit for bit.
TEST(PolyBuild, AnExtrudeDragThatBuildsNothingRecordsNoStep) {
    struct Case {
        std::array<Vec2, 4> quad;
        std::vector<Vec2> path;
    };
    const std::array<Vec2, 4> inside = pixel_square({600, 360}, 40);
    // On the target's left border: the far edge pulled well to the left
    // leaves the target at once, so no move ever places it there.
    const std::array<Vec2, 4> on_border = {{{300, 320}, {340, 320}, {340, 400}, {300, 400}}};
    const std::vector<Case> cases = {
        {inside, {{645, 360}, {665, 360}, {685, 360}, {665, 360}, {640, 360}}},
        {on_border, {{295, 360}, {200, 360}, {150, 360}}},
        {inside, {{400, 200}, {420, 210}, {440, 220}}},
    };
    for (const Case& c : cases) {
        const std::vector<Vec2>& path = c.path;
        SCOPED_TRACE(path.front().x);
        PolyBuildHarness t(PolyBuildMode::Extrude);
        t.use_quads({c.quad});
        document::mark_topology_changed(t.h.object());
        t.h.refresh();
        const auto before = t.h.edit_mesh_bytes();
        t.h.press(path.front().x, path.front().y);
        for (std::size_t i = 1; i < path.size(); ++i) {
            t.h.run_frame();
            t.h.move(path[i].x, path[i].y);
        }
        t.h.release(path.back().x, path.back().y);
        t.h.run_frame();
        EXPECT_EQ(t.h.edit_mesh_bytes(), before);
        EXPECT_TRUE(t.h.undo_steps().empty());
        EXPECT_FALSE(t.h.interaction_open());
    }
}

TEST(PolyBuild, ABuildPointDraggedOffTheTargetIsRemoved) {
    struct Case {
        const char* name;
        std::vector<Vec2> path;
    };
    // The small target ends 100 px from the centre.
    const std::vector<Case> cases = {
        {"released right after leaving", {{640, 360}, {660, 360}, {900, 360}}},
        {"moved on off the target", {{640, 360}, {900, 360}, {950, 360}, {950, 380}}},
    };
    for (const Case& c : cases) {
        PolyBuildHarness t(PolyBuildMode::PlacePoints, 0.6f);
        t.drag(c.path);
        EXPECT_TRUE(t.points().empty()) << c.name;
        expect_clean_mesh(t.mesh(), c.name);
    }
    PolyBuildHarness kept(PolyBuildMode::PlacePoints, 0.6f);
    kept.drag({{640, 360}, {660, 370}});
    ASSERT_EQ(kept.points().size(), 1u) << "a point dragged over the target stays";
    EXPECT_NEAR(kept.pixel_of(kept.points()[0]).x, 660.0f, 0.5f);
}

TEST(PolyBuild, DragModeClosesAnEdgeIntoATriangleThenTurnsItIntoAQuad) {
    PolyBuildHarness t(PolyBuildMode::Drag);
    t.use_quads({pixel_square({600, 360}, 40)});
    t.click({670, 360});
    ASSERT_EQ(t.mesh().face_count(), 2u);
    EXPECT_EQ(t.mesh().vertex_count(), 5u);
    expect_clean_mesh(t.mesh(), "after the triangle");
    // The triangle's outer edges are boundary edges with a triangle behind.
    t.click({668, 395});
    EXPECT_EQ(t.mesh().face_count(), 2u);
    EXPECT_EQ(t.mesh().vertex_count(), 6u) << "an edge of the triangle was split";
    expect_clean_mesh(t.mesh(), "after the quad");
}

TEST(PolyBuild, AClickOnAFaceDeletesIt) {
    PolyBuildHarness t(PolyBuildMode::BuildPoints);
    t.use_quads({pixel_square({560, 360}, 40), pixel_square({700, 360}, 40)});
    t.click({560, 360});
    EXPECT_EQ(t.mesh().face_count(), 1u);
    EXPECT_EQ(t.mesh().vertex_count(), 4u) << "the deleted face's vertices went with it";
    expect_clean_mesh(t.mesh(), "after the deletion");
}

// The preview of a face a click makes and the marker of a face it deletes
// take their colours from the context's drawing style; the deletion marker
// is a closed square round the face's middle.
TEST(PolyBuild, PreviewsDrawInTheStyleRecordsColours) {
    PolyBuildHarness t(PolyBuildMode::Extrude);
    t.use_quads({pixel_square({560, 360}, 80)});
    const DrawStyle style{.create = view::pack_rgba(10, 20, 30, 40), .remove = view::pack_rgba(50, 60, 70, 80)};
    const auto drawn = [&](Vec2 pointer) {
        ToolContext context = t.hover_context(pointer);
        context.style = std::make_shared<const DrawStyle>(style);
        view::CustomDraw draw;
        EXPECT_TRUE(PolyBuildTool().draw(draw, context, 0, t.h.model()));
        return draw;
    };
    const view::CustomDraw extrude = drawn({645, 360});
    ASSERT_EQ(extrude.scene_commands().size(), 1u) << "the extrusion quad";
    EXPECT_EQ(extrude.scene_commands()[0].color, translucent(style.create));
    const view::CustomDraw remove = drawn({560, 360});
    ASSERT_EQ(remove.viewport_commands().size(), 1u) << "the deletion marker";
    EXPECT_EQ(remove.viewport_commands()[0].color, style.remove);
    EXPECT_EQ(remove.viewport_commands()[0].draw_mode, static_cast<std::uint32_t>(view::DrawMode::Loop));
    EXPECT_EQ(remove.viewport_commands()[0].vertex_count, 4u);
}

// Both merges of an extrusion run together: when the second is refused,
// the first is undone too.
TEST(PolyBuild, MergePairsAreAllOrNone) {
    Mesh m = test_support::grid(2, 1);
    const auto before = m.clone();
    const QuadAcross quad{.q0 = 0, .q1 = 1, .q3 = 3, .q2 = 4};
    const auto pairs = merge_pair_order(quad, quad.q0, quad.q3);  // the second names a retired vertex
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_FALSE(m.merge_vertex_pairs(pairs, false));
    EXPECT_TRUE(m == before) << "the first merge was not kept";
}

// The candidate of four build points around the pointer, each case changing
// one screen property.
TEST(PolyBuild, CandidatePolygonScreenTests) {
    struct Case {
        const char* name;
        std::vector<Vec2> corners;  // pixel positions of the build points
        Vec2 pointer;
        bool with_face_beside = false;
        bool offered;
    };
    const auto corner_at = [](Vec2 p, float degrees, float length) {
        const float a = degrees * std::numbers::pi_v<float> / 180.0f;
        return Vec2{p.x + length * std::cos(a), p.y + length * std::sin(a)};
    };
    const Vec2 apex{640, 300};
    const std::vector<Case> cases = {
        {"area 99 square pixels", {{600, 300}, {610, 300}, {610, 309.9f}, {600, 309.9f}}, {605, 305}, false, false},
        {"area 100 square pixels", {{600, 300}, {610, 300}, {610, 310.01f}, {600, 310.01f}}, {605, 305}, false, true},
        {"a corner of just over 160 degrees",
         {{540, 300}, apex, corner_at(apex, 19.95f, 100.0f), {560, 460}},
         {600, 360},
         false,
         false},
        {"a 150 degree corner",
         {{540, 300}, apex, corner_at(apex, 30.0f, 100.0f), {560, 460}},
         {600, 360},
         false,
         true},
        {"over a face for a fifth", {{600, 300}, {700, 300}, {700, 400}, {600, 400}}, {690, 350}, true, false},
    };
    for (const Case& c : cases) {
        PolyBuildHarness t(PolyBuildMode::BuildPoints, 4.0f);
        if (c.with_face_beside) t.use_quads({{{{520, 250}, {620, 250}, {620, 450}, {520, 450}}}});
        for (const Vec2 p : c.corners) t.points().push_back(t.on_plane(p));
        t.h.refresh();
        const auto candidate = candidate_polygon_at_pointer(t.h.model(), 0, t.hover_context(c.pointer));
        EXPECT_EQ(candidate.has_value(), c.offered) << c.name;
        if (candidate) {
            EXPECT_TRUE(std::holds_alternative<poly_build::Quad>(*candidate)) << c.name;
        }
    }
}

// The four nearest points listed so that the first two are opposite corners
// are offered in polygon order, never as a bow tie.
TEST(PolyBuild, CrossingCornersAreReordered) {
    PolyBuildHarness t(PolyBuildMode::BuildPoints);
    // A kite: left and right corners near the pointer, top and bottom far.
    const std::vector<Vec2> kite = {{680, 360}, {600, 360}, {640, 250}, {640, 490}};
    for (const Vec2 p : kite) t.points().push_back(t.on_plane(p));
    t.h.refresh();
    const auto candidate = candidate_polygon_at_pointer(t.h.model(), 0, t.hover_context({645, 365}));
    ASSERT_TRUE(candidate);
    const auto& corners = *std::get<poly_build::Quad>(*candidate).corners;
    std::vector<std::uint64_t> order;
    for (const PickElement& c : corners) order.push_back(c.build_point);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{0, 2, 1, 3}));
}

// Random presses, drags and releases in every mode; the mesh stays valid
// and without isolated vertices after every step. The count can be lowered
// for slow builds (sanitizers) with TV_POLYBUILD_RANDOM_STEPS.
TEST(PolyBuild, RandomInteractionsKeepTheMeshValid) {
    std::size_t steps = 10000;
    if (const char* env = std::getenv("TV_POLYBUILD_RANDOM_STEPS")) steps = std::strtoul(env, nullptr, 10);
    PolyBuildHarness t(PolyBuildMode::BuildPoints);
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> x(420, 860), y(140, 580), jitter(-60, 60);
    std::uniform_int_distribution<int> mode(0, 3), moves(0, 3);
    std::uint32_t most_faces = 0;
    constexpr std::size_t kStepsPerMesh = 100;  // then start over, so every step stays cheap
    for (std::size_t i = 0; i < steps; ++i) {
        if (i % kStepsPerMesh == 0) {
            t.mesh() = Mesh{};
            t.points().clear();
            t.h.refresh();
        }
        t.h.state().tool_settings.polybuild_mode.value = static_cast<std::uint8_t>(mode(random));
        std::vector<Vec2> path = {{x(random), y(random)}};
        for (int k = moves(random); k > 0; --k) path.push_back({path.back().x + jitter(random), path.back().y + jitter(random)});
        t.drag(path, false);  // the next press rebuilds the view it needs
        expect_clean_mesh(t.mesh(), "step " + std::to_string(i));
        if (testing::Test::HasFatalFailure()) return;
        most_faces = std::max(most_faces, t.mesh().face_count());
    }
    EXPECT_GT(most_faces, 4u) << "the run built faces";
}

}  // namespace poly_build_test
}  // namespace tv::tools
