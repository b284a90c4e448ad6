/*
 * Steps the unwrap task by hand and checks what its finish writes. Items made from model objects
 * are solved in small steps that leave the model alone; finish then writes the UVs, hands a
 * recorder to a callback and adds notices about whatever was refused, dropped or folded. Between
 * the two phases tests edit the model or cancel, since a result may no longer fit its object by
 * the time it is written. The last test runs the same work through a TaskService and waits for the
 * undo step to appear in the history.
 */
#include "uv/unwrap_tasks/unwrap_islands_task.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "document/task_service.h"
#include "editmesh/uv_islands.h"
#include "uv/chart_folds.h"
#include "uv/island_topology.h"
#include "uv_document.h"

namespace tv::uv {
namespace {

using editmesh::Mesh;
using editmesh::Vec2;
using test::quad_row;
using test::UvDocument;

class UnwrapTaskTest : public UvDocument {
protected:
    // Recorders the task hands over at finish. They do not reach the history by themselves: a test
    // that wants to undo moves one there.
    std::vector<std::unique_ptr<document::Recorder>> pushed;

    // The same island list applies to each object given, and nullopt takes all islands. An object
    // index must yield an item, as the result is dereferenced unchecked. The callback captures the
    // fixture, so the task must not outlive it.
    std::unique_ptr<UnwrapIslandsTask> task_for(std::vector<std::uint64_t> objects,
                                                std::optional<std::vector<std::uint32_t>> islands = std::nullopt) {
        std::vector<UnwrapItem> items;
        for (const std::uint64_t i : objects) items.push_back(*make_unwrap_item(model, i, islands));
        return std::make_unique<UnwrapIslandsTask>(
            std::move(items), [this](std::unique_ptr<document::Recorder> r) { pushed.push_back(std::move(r)); }, store);
    }

    static void run_to_end(UnwrapIslandsTask& task) {
        std::atomic<bool> cancel{false};
        // The counter goes up in the loop body, once per step that reports more work. The limit of
        // 1000 turns a task that never ends into a failed expectation instead of a hung test.
        for (int guard = 0; guard < 1000 && task.step(cancel);) ++guard;
    }
};

TEST_F(UnwrapTaskTest, ProgressCountsIslandsStepByStep) {
    add_object(quad_row(3));
    auto task = task_for({0});
    std::atomic<bool> cancel{false};
    std::vector<std::string> details{task->progress().status};
    while (task->step(cancel)) details.push_back(task->progress().status);
    // One entry from before the first step, one after the step that builds the islands, then one
    // per solved island. The fifth step equalises the densities and returns false, so it adds no
    // entry.
    EXPECT_EQ(details,
              (std::vector<std::string>{"Processing island 0/3", "Processing island 0/3", "Processing island 1/3",
                                        "Processing island 2/3", "Processing island 3/3"}));
    EXPECT_EQ(task->progress().title, "Unwrap");
    EXPECT_FLOAT_EQ(task->progress().fraction, 1.0f);
    ASSERT_EQ(task->results().size(), 1u);
    EXPECT_EQ(task->results()[0].islands.size(), 3u);
}

TEST_F(UnwrapTaskTest, NoIslandsFinishesAtOnceWithoutAnUndoStep) {
    add_object(Mesh{});
    auto task = task_for({0});
    // With zero islands the fraction is a plain 0, not the NaN that dividing 0 by 0 would give.
    EXPECT_EQ(task->progress().status, "Processing island 0/0");
    EXPECT_EQ(task->progress().fraction, 0.0f);
    std::atomic<bool> cancel{false};
    // The first step already reports the end, and finish must still cope with a task that has
    // nothing to write: no recorder, no notice.
    EXPECT_FALSE(task->step(cancel));
    std::vector<document::TaskNotice> notices;
    task->finish(model, notices);
    EXPECT_TRUE(pushed.empty());
    EXPECT_TRUE(notices.empty());
}

TEST_F(UnwrapTaskTest, FinishWritesOneStepAndUndoRestoresTheExactUvs) {
    // Islands of two sizes: after the run their texel densities agree.
    Mesh mesh = quad_row(2);
    for (editmesh::Vec3& p : mesh.vdata.positions) {
        if (p.x > 1.5f) p.y *= 3.0f;
    }
    add_object(std::move(mesh));
    // The solver's own result, not the grid layout of one-quad islands.
    model.objects[0].editmesh.settings.uv_rectangular_grids.value = false;
    // The exact values, compared without tolerance after the undo below.
    const std::vector<Vec2> before = uvs_of(0);
    auto task = task_for({0});
    run_to_end(*task);
    std::vector<document::TaskNotice> notices;
    task->finish(model, notices);
    EXPECT_TRUE(notices.empty());
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0]->description(), "Unwrap Islands");
    EXPECT_NE(uvs_of(0), before);
    EXPECT_TRUE(model.objects[0].changes.topology_changed);

    // Islands are rebuilt from the mesh as written, so the checks cover what finish stored and not
    // the task's own results.
    auto islands = editmesh::UvIslands::build(mesh_of(0), nullptr);
    ASSERT_TRUE(islands && islands->size() == 2u);
    // UV area divided by surface area, per island. Equal values mean that a texel covers the same
    // amount of surface on both.
    double density[2];
    for (int i = 0; i < 2; ++i) {
        // Has to come before the measuring: the loop below reads the corners three at a time, as
        // triangles.
        fan_triangulate_island((*islands)[i]);
        const auto d = test_support::uv_distortion((*islands)[i]);
        EXPECT_LT(d.max_angle_error, 1e-3);
        double a3 = 0, a2 = 0;
        const auto& c = (*islands)[i].corner_uv_vertices;
        for (std::size_t t = 0; t < c.size(); t += 3) {
            const auto& p = (*islands)[i].vertex_positions;
            const auto& u = (*islands)[i].vertex_uvs;
            const auto e1 = p[c[t + 1]] - p[c[t]], e2 = p[c[t + 2]] - p[c[t]];
            // Half the cross product of two edges. Leaving z out gives the true area only because
            // this mesh lies in the xy plane; a bent mesh would need all three components.
            a3 += 0.5 * std::abs(double(e1.x) * e2.y - double(e1.y) * e2.x);
            const auto f1 = u[c[t + 1]] - u[c[t]], f2 = u[c[t + 2]] - u[c[t]];
            a2 += 0.5 * std::abs(double(f1.x) * f2.y - double(f1.y) * f2.x);
        }
        density[i] = a2 / a3;
    }
    EXPECT_NEAR(density[0] / density[1], 1.0, 1e-4);

    // The recorder is moved out, so pushed[0] is null from here on.
    history.push(std::move(pushed[0]));
    ASSERT_TRUE(history.undo(model).has_value());
    EXPECT_EQ(uvs_of(0), before);
}

TEST_F(UnwrapTaskTest, OnlyTheListedIslandsChange) {
    add_object(quad_row(3));
    const std::vector<Vec2> before = uvs_of(0);
    auto task = task_for({0}, std::vector<std::uint32_t>{1});
    // The total counts the listed islands, not the three that the object has.
    EXPECT_EQ(task->progress().status, "Processing island 0/1");
    run_to_end(*task);
    task->finish(model);
    // Face 1's corners are half-edges of face 1 only.
    for (std::uint32_t h = 0; h < mesh_of(0).halfedge_count(); ++h) {
        const std::uint32_t f = mesh_of(0).topology.hcon[h].face;
        // UVs are stored per half-edge, so faces 0 and 2 can keep theirs even at the vertices they
        // share with face 1. Half-edges without a face fall through unchecked.
        if (f == 0 || f == 2) {
            EXPECT_EQ(uvs_of(0)[h], before[h]) << h;
        }
    }
    EXPECT_NE(uvs_of(0), before);
}

TEST_F(UnwrapTaskTest, ResultFollowsItsObjectWhenIndicesShift) {
    add_object(quad_row(1), "A");
    add_object(quad_row(2), "B");
    // The item is made while B has index 1. Writing by that index after the erase would miss the
    // model's only object, so the result has to find B by something other than its position.
    auto task = task_for({1});
    run_to_end(*task);
    model.objects.erase(model.objects.begin());  // B is now object 0
    const std::vector<Vec2> before = uvs_of(0);
    std::vector<document::TaskNotice> notices;
    task->finish(model, notices);
    EXPECT_TRUE(notices.empty());
    EXPECT_NE(uvs_of(0), before);
    EXPECT_EQ(pushed.size(), 1u);
}

// The catalog texts of the notices about a result that was not written.
std::string catalog_of_discards(std::string_view key) {
    // Stands in for a translation catalog. The task fills in the %{object} placeholder, so a
    // removed B reads "B: removed"; a key not listed comes back as it is.
    if (key == "uv.unwrap.object_removed") return "%{object}: removed";
    if (key == "uv.unwrap.mesh_edited") return "%{object}: edited";
    if (key == "uv.unwrap.undo_unrecorded") return "%{object}: no undo";
    return std::string(key);
}

TEST_F(UnwrapTaskTest, ResultsForGoneOrChangedObjectsAreDroppedAndReported) {
    // Each row changes object B after the solve and before finish. The first puts a mesh of the
    // same shape at B's old index, so neither index nor topology can tell the two apart. The seam
    // row flips one flag and leaves vertices and faces alone, yet it counts as an edit.
    struct Row {
        const char* name;
        // A plain function pointer, so the lambdas in the rows cannot capture anything.
        void (*change)(document::Model&);
        const char* notice;
        // Null selects the built-in English texts.
        TranslateKey translate = nullptr;
    } rows[] = {
        {"object removed, another at its index",
         [](document::Model& m) {
             m.objects.erase(m.objects.begin() + 1);
             document::Object other;
             other.editmesh.source_mesh = quad_row(2);
             m.objects.push_back(std::move(other));
         },
         "Unwrap Islands: the result for 'B' was discarded because the object was removed."},
        {"seam added",
         [](document::Model& m) { m.objects[1].editmesh.source_mesh.edata.flags[0] ^= editmesh::kEdgeSeam; },
         "Unwrap Islands: the result for 'B' was discarded because its mesh was edited meanwhile."},
        {"face removed", [](document::Model& m) { m.objects[1].editmesh.source_mesh = quad_row(1); },
         "Unwrap Islands: the result for 'B' was discarded because its mesh was edited meanwhile."},
        {"object removed, translated", [](document::Model& m) { m.objects.erase(m.objects.begin() + 1); }, "B: removed",
         catalog_of_discards},
        {"face removed, translated", [](document::Model& m) { m.objects[1].editmesh.source_mesh = quad_row(1); },
         "B: edited", catalog_of_discards},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows share one fixture, so objects and recorders left by the row before must go first;
        // otherwise B would not be at index 1.
        model.objects.clear();
        pushed.clear();
        add_object(quad_row(1), "A");
        add_object(quad_row(2), "B");
        auto task = task_for({1});
        task->set_translate(row.translate);
        run_to_end(*task);
        row.change(model);
        // Recorded after the change, so that a difference can come only from finish and not from
        // the row's own edit.
        std::vector<std::vector<Vec2>> before;
        for (std::uint64_t i = 0; i < model.objects.size(); ++i) before.push_back(uvs_of(i));
        std::vector<document::TaskNotice> notices;
        task->finish(model, notices);
        for (std::uint64_t i = 0; i < model.objects.size(); ++i) EXPECT_EQ(uvs_of(i), before[i]);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].first, row.notice);
        EXPECT_TRUE(pushed.empty());
    }
}

// Positions that are NaN or too large for the solver: the island keeps its
// UVs (never NaN ones), the user is told, and an object with nothing else
// to change records no undo step.
TEST_F(UnwrapTaskTest, IslandsWithUnusablePositionsAreRefusedAndReported) {
    // One bad vertex spoils one island. Beside good islands the rest is still written, as one undo
    // step; when it is the only island there is nothing to record and steps is 0.
    struct Row {
        const char* name;
        std::uint32_t quads;
        float x;  // of the last bottom vertex, which only the last quad uses
        TranslateKey translate;
        const char* notice;
        std::size_t steps;
    } rows[] = {
        {"NaN beside two good islands", 3, std::nanf(""), nullptr,
         "Unwrap Islands: 1 islands of 'B' were left unchanged because their vertex positions are not finite or too "
         "large.",
         1},
        {"1e20 beside two good islands", 3, 1e20f, nullptr,
         "Unwrap Islands: 1 islands of 'B' were left unchanged because their vertex positions are not finite or too "
         "large.",
         1},
        {"the only island, translated", 1, -INFINITY,
         [](std::string_view key) {
             return key == "uv.unwrap.unusable_positions" ? std::string("%{object}: %{count}") : std::string(key);
         },
         "B: 1", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model.objects.clear();
        pushed.clear();
        Mesh mesh = quad_row(row.quads);
        // A row of n quads has n + 1 bottom vertices, numbered first. With three quads index 3 is
        // the last of them, and faces 0 and 1 do not use it.
        mesh.vdata.positions[row.quads].x = row.x;
        add_object(std::move(mesh), "B");
        const std::vector<Vec2> before = uvs_of(0);
        auto task = task_for({0});
        task->set_translate(row.translate);
        run_to_end(*task);
        std::vector<document::TaskNotice> notices;
        task->finish(model, notices);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].first, row.notice);
        EXPECT_EQ(notices[0].second, 1);
        EXPECT_EQ(pushed.size(), row.steps);
        for (std::uint32_t h = 0; h < mesh_of(0).halfedge_count(); ++h) {
            const std::uint32_t f = mesh_of(0).topology.hcon[h].face;
            // Tested before face 0, because in the row with a single quad face 0 is itself the bad
            // island and must stay unchanged.
            if (f == row.quads - 1) {
                // An exact comparison also catches NaN, which equals nothing, not even itself.
                EXPECT_EQ(uvs_of(0)[h], before[h]) << h;
            } else if (f == 0) {
                EXPECT_NE(uvs_of(0)[h], before[h]) << h;
            }
        }
    }
}

TEST_F(UnwrapTaskTest, CancelDuringTheLastEqualisationKeepsNoResult) {
    add_object(quad_row(2));
    auto task = task_for({0});
    std::atomic<bool> cancel{false};
    // Build, two solves; the next step equalises.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(task->step(cancel));
    cancel = true;
    // Both islands are solved by now, but their densities have not been matched. The cancelled
    // step ends the task and drops everything, so no half-finished result can be written.
    EXPECT_FALSE(task->step(cancel));
    EXPECT_TRUE(task->results().empty());
}

TEST_F(UnwrapTaskTest, SnapshotThatCannotBeStoredLeavesTheObjectAndSaysSo) {
    add_object(quad_row(2), "B");
    const std::vector<Vec2> before = uvs_of(0);
    std::vector<UnwrapItem> items;
    items.push_back(*make_unwrap_item(model, 0, std::nullopt));
    // Built by hand because task_for passes the fixture's store, and here the store must be null.
    // Solving does not need it, so the refusal shows up only at finish, which leaves the UVs alone
    // when it cannot record the old ones.
    UnwrapIslandsTask task(
        std::move(items), [this](auto r) { pushed.push_back(std::move(r)); }, nullptr);
    task.set_translate(catalog_of_discards);
    run_to_end(task);
    std::vector<document::TaskNotice> notices;
    task.finish(model, notices);
    EXPECT_EQ(uvs_of(0), before);
    EXPECT_TRUE(pushed.empty());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], (document::TaskNotice{"B: no undo", 1}));
}

// A tall narrow bump on a small grid unwraps with some triangles mirrored:
// the UVs are written as unwrapped, in one step, and the user is told
// which object folds and how much of its UV area, the share its written
// UVs show. A flat grid unwrapped with it gets no notice.
TEST_F(UnwrapTaskTest, AFoldedUnwrapIsWrittenAndReportedWithTheObjectAndItsShare) {
    Mesh bump = test_support::grid(10, 10);
    for (editmesh::Vec3& p : bump.vdata.positions) {
        const float x = p.x / 10.0f - 0.5f, y = p.y / 10.0f - 0.5f;
        // The peak of 10 sits on the middle vertex (5, 5). One vertex away the height is 10 *
        // exp(-0.4), about 6.7, and two away about 2.0, so the flanks are far steeper than the
        // grid spacing of 1.
        p.z = 10.0f * std::exp(-40.0f * (x * x + y * y));
    }
    add_object(std::move(bump), "Bump");
    add_object(test_support::grid(3, 3), "Flat");
    // Keeps the rectangular grid layout out of the result, so that the UVs come from the solver.
    for (document::Object& object : model.objects) object.editmesh.settings.uv_rectangular_grids.value = false;
    const std::vector<Vec2> before = uvs_of(0);
    auto task = task_for({0, 1});
    run_to_end(*task);
    std::vector<document::TaskNotice> notices;
    task->finish(model, notices);
    // Two objects, one recorder: a task makes a single undo step for all it writes.
    EXPECT_EQ(pushed.size(), 1u);
    EXPECT_NE(uvs_of(0), before);

    auto written = editmesh::UvIslands::build(mesh_of(0), nullptr);
    ASSERT_TRUE(written && written->size() == 1u);
    // Measured on the written UVs, which ties the number in the notice to what the user finds in
    // the mesh. A share of 0.034 would print as 3.4%.
    const double share = check_chart_folds((*written)[0]).folded_share();
    // Guards the test itself: below 0.1% the printed share could round to 0.0%, and the test would
    // no longer show a real fold.
    ASSERT_GT(share, 0.001) << "the bump no longer folds: the test needs another shape";
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "Unwrap Islands: %.1f%% of the unwrapped UV area of 'Bump' is folded over (mirrored triangles).",
                  100.0 * share);
    EXPECT_EQ(notices, (std::vector<document::TaskNotice>{{expected, 1}}));
}

// One object of two pieces and no seam: the open grid, a disk, is
// unwrapped; the closed cube beside it has no outline to pin, keeps its UVs,
// and the finish names the object and says what to do.
TEST_F(UnwrapTaskTest, AClosedPieceWithoutSeamsIsLeftAndNamed) {
    Mesh mesh = test_support::grid(2, 2);
    const Mesh cube = test_support::cube();
    // Read before any cube vertex is added. The grid has 3 * 3 = 9 vertices, so corner 0 of the
    // cube becomes vertex 9.
    const editmesh::VertexId base = mesh.vertex_count();
    // The shift of 5 keeps the cube clear of the grid, which ends at x = 2. The two pieces share
    // no vertex and so form separate islands.
    for (const editmesh::Vec3 p : cube.vdata.positions) mesh.add_vertex({p.x + 5.0f, p.y, p.z});
    for (editmesh::FaceId f = 0; f < cube.face_count(); ++f) {
        std::vector<editmesh::VertexId> corners = test_support::face_vertices(cube, f);
        for (editmesh::VertexId& v : corners) v += base;
        ASSERT_TRUE(mesh.add_face(corners).has_value());
    }
    add_object(std::move(mesh), "Grid and box");
    const std::vector<Vec2> before = uvs_of(0);
    auto task = task_for({0});
    run_to_end(*task);
    std::vector<document::TaskNotice> notices;
    task->finish(model, notices);
    EXPECT_EQ(notices, (std::vector<document::TaskNotice>{
                           {"Unwrap Islands: 'Grid and box' has a closed part without seams, which cannot be laid "
                            "flat; it was left unchanged. Mark seams or apply the suggestion.",
                            1}}));
    ASSERT_EQ(pushed.size(), 1u) << "the grid's new UVs are one step";
    for (editmesh::HalfEdgeId h = 0; h < mesh_of(0).halfedge_count(); ++h) {
        const editmesh::FaceId f = mesh_of(0).topology.hcon[h].face;
        // Half-edges on the grid's open border have no face and belong to neither piece.
        if (f == editmesh::kNone) continue;
        // The grid's four faces were there first, so the cube's start at 4.
        if (f >= 4) {
            EXPECT_EQ(uvs_of(0)[h], before[h]) << "the box's corner " << h << " moved";
        }
    }
    EXPECT_NE(uvs_of(0), before);
}

TEST_F(UnwrapTaskTest, StartActionsRunThroughTheTaskService) {
    add_object(quad_row(3));
    add_object(quad_row(2));
    document::TaskService service;
    const std::vector<std::uint64_t> editing{0, 1};
    // Nothing selected anywhere: no task.
    EXPECT_FALSE(start_unwrap_selected_islands(ctx, service, editing));
    EXPECT_FALSE(service.current_progress().has_value());

    model.active_object.reset();
    // Each start function reports a refusal by returning false: here there is no active object to
    // unwrap, and next face 99 does not exist in a row of three quads.
    EXPECT_FALSE(start_unwrap_all_islands(ctx, service, true));
    EXPECT_FALSE(start_unwrap_island_of_face(ctx, service, 0, 99));

    // Both islands of object 1 are selected and none of object 0, although both objects are being
    // edited.
    select_islands(1, {0, 1});
    const std::vector<Vec2> untouched = uvs_of(0);
    const std::vector<Vec2> before = uvs_of(1);
    ASSERT_TRUE(start_unwrap_selected_islands(ctx, service, editing));
    // The solving goes on while this thread sleeps, and collect brings the finished result into
    // the model. Polling stops at the first undo step, or after 500 rounds of 5 ms, about 2.5
    // seconds, when the assertion below fails.
    for (int i = 0; i < 500 && history.undo_steps().empty(); ++i) {
        service.collect(model, notes);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(history.undo_steps().size(), 1u);
    EXPECT_EQ(uvs_of(0), untouched);
    EXPECT_NE(uvs_of(1), before);
}

}  // namespace
}  // namespace tv::uv
