// Recorders and the undo/redo driver on small models: a randomised session
// of hundreds of steps undone and redone state by state, the trim at the
// maximum, redo clearing, Clear Regions, failed whole-model snapshots,
// damaged snapshot files and shared target data.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "base/process_signals.h"

#include "document/history/history.h"
#include "document/history/recorders.h"
#include "document/model.h"
#include "document/object.h"
#include "editmesh/mesh.h"
#include "history_test_support.h"
#include "support/mesh_builders.h"
#include "target/target.h"

namespace tv::document {
namespace {

namespace fs = std::filesystem;
using test_support::entry_folders;
using test_support::make_store;
using test_support::read_file;
using test_support::TempFolder;
using test_support::write_file;

// Drives the recorders and the undo/redo lists over small in-memory models and compares whole
// models after each move through the history. The tests share one pattern: a recorder stores the
// part about to change, the test changes the model, then pushes the recorder, so undo has the
// earlier state to put back. Expected states are deep copies, since plain copies would follow
// in-place region edits. Most checks pair the model comparison with a count of entry folders in
// the store, which ties files on disk to the steps in the two lists. The failure tests damage a
// snapshot or block writing, and expect both the model and the step to stay as they were.
class HistoryRecorderTest : public test_support::StoreTest {};

// ---------------------------------------------------------------------------
// [Builders]

// An nx x ny grid of quads at height z.
editmesh::Mesh grid(std::uint32_t nx, std::uint32_t ny, float z) {
    editmesh::Mesh mesh = test_support::grid(nx, ny);
    for (editmesh::Vec3& p : mesh.vdata.positions) p.z = z;
    return mesh;
}

// A triangle-strip piece of `triangles` triangles with one region per
// triangle.
target::TargetGeometry piece(std::uint32_t triangles, std::uint16_t region_base) {
    target::TargetGeometry g;
    std::vector<target::Vec3> positions;
    std::vector<std::uint32_t> indices;
    // The vertices zigzag between y = 0 and y = 1 while x advances every second one. A strip of 4
    // triangles has 6 vertices: (0,0), (0,1), (1,0), (1,1), (2,0), (2,1). Triangle t then takes
    // vertices t, t + 1 and t + 2, so the last one, 3, ends on vertex 5.
    for (std::uint32_t i = 0; i < triangles + 2; ++i) {
        positions.push_back({static_cast<float>(i / 2), static_cast<float>(i % 2), 0.0f});
    }
    for (std::uint32_t t = 0; t < triangles; ++t) {
        indices.insert(indices.end(), {t, t + 1, t + 2});
    }
    g.positions = target::SharedArray<target::Vec3>(std::move(positions));
    g.indices = target::SharedArray<std::uint32_t>(std::move(indices));
    // Texture coordinates are held per triangle corner, not per vertex, hence three for each
    // triangle.
    g.uvs = target::SharedArray<target::Vec2>(std::vector<target::Vec2>(triangles * 3, {0.25f, 0.5f}));
    g.clusters = target::SharedArray<target::TargetCluster>(std::vector<target::TargetCluster>{
        {.triangle_count = triangles, .visible_count = triangles, .first_triangle = 0}});
    g.triangle_hidden = target::BitVec(triangles);
    g.triangle_component = target::SharedArray<std::uint8_t>(std::vector<std::uint8_t>(triangles, 0));
    target::Regions regions;
    // The ids repeat in threes from the base: piece(6, 1) gets 1, 2, 3, 1, 2, 3 and piece(4, 10)
    // gets 10, 11, 12, 10. Different bases keep the two pieces of an object apart in comparisons.
    for (std::uint32_t t = 0; t < triangles; ++t) regions.push_back({static_cast<std::uint16_t>(region_base + t % 3)});
    g.replace_regions_block(std::move(regions));
    return g;
}

// Kind 0 has no target at all, kind 1 has mesh pieces of 6 and 4 triangles, and kind 2 has a splat
// target, for which the helpers expect pieces() to be null. The edit mesh follows the kind too:
// kind 2 gets a 2 x 3 grid at height 2, so objects of different kinds never compare equal by their
// meshes.
Object make_object(std::string name, int kind) {
    Object o;
    o.name = std::move(name);
    o.editmesh.source_mesh = grid(2, 1 + static_cast<std::uint32_t>(kind), static_cast<float>(kind));
    if (kind == 1) {
        o.target = target::Target{target::TargetMeshPieces{}};
        o.target->pieces()->push_back(piece(6, 1));
        o.target->pieces()->push_back(piece(4, 10));
    } else if (kind == 2) {
        o.target = target::Target{target::GaussSplat{}};
    }
    return o;
}

// The order is relied on by index throughout the tests: 0 is the plain object, 1 is the one with
// target pieces, 2 is the splat. Reordering them would make the region tests dereference a missing
// target.
Model make_model() {
    Model m;
    m.objects.push_back(make_object("Plain", 0));
    m.objects.push_back(make_object("Scanned", 1));
    m.objects.push_back(make_object("Splat", 2));
    m.active_object = 1;
    return m;
}

// A copy that shares nothing that changes in place (regions blocks are
// shared by ordinary copies).
Model deep_copy(const Model& model) {
    // The clone alone is not enough for a reference state. Its pieces still point at the same
    // regions blocks as the model, so a later write through write_regions() would change the
    // stored state as well. Each piece therefore gets a block of its own below.
    Model copy = model.clone();
    for (std::size_t i = 0; i < copy.objects.size(); ++i) {
        Object& o = copy.objects[i];
        if (!o.target || o.target->pieces() == nullptr) continue;
        for (std::size_t j = 0; j < o.target->pieces()->size(); ++j) {
            target::TargetGeometry& g = (*o.target->pieces())[j];
            // The list is copied out in a statement of its own, so whatever read_regions() returns
            // is released before the block is replaced on the next line.
            target::Regions regions = *g.read_regions();
            g.replace_regions_block(std::move(regions));
            // Copies start with the flag clear; a deep copy keeps it.
            g.regions_dirty = (*model.objects[i].target->pieces())[j].regions_dirty.load();
        }
    }
    return copy;
}

// What the renderer does once it has drawn changed regions: swaps the
// dirty flag back. Models are compared settled, so that a restore that
// raises the flag (to have the regions redrawn) still compares equal.
void settle(Model& model) {
    for (Object& o : model.objects) {
        if (!o.target || o.target->pieces() == nullptr) continue;
        for (target::TargetGeometry& g : *o.target->pieces()) g.regions_dirty = false;
    }
}

// Lowers the flags on the live model too, not only on the copy, which is why it takes a non-const
// reference. The model and its recorded state therefore start the next step alike.
Model settled_copy(Model& model) {
    settle(model);
    return deep_copy(model);
}

// Gives one list per piece, in piece order, copied so that later edits cannot reach it. An object
// without pieces gives an empty result, which differs from pieces whose lists are empty.
std::vector<target::Regions> regions_of(const Object& o) {
    std::vector<target::Regions> out;
    if (o.target && o.target->pieces() != nullptr) {
        for (const auto& g : *o.target->pieces()) out.push_back(*g.read_regions());
    }
    return out;
}

// ---------------------------------------------------------------------------
// [Randomised session]

struct Session {
    std::shared_ptr<SnapshotStore> store;
    Model model = make_model();
    // The maximum must exceed the number of steps in the session. At the default of 100 the oldest
    // steps would be trimmed and the walk back to the first state would stop short.
    History history{1000};
    // The fixed seed makes a failing step repeatable with the same standard library. The raw
    // generator gives the same numbers everywhere, but uniform_int_distribution may map them
    // differently in another library, so the objects picked can differ there.
    std::mt19937 rng{20240611};
    // Goes up once per step and is worked into names, coordinates and region ids, so that states
    // from different steps can be told apart.
    int serial = 0;

    // Needs at least one object: with none, size() - 1 would wrap round to a huge upper bound.
    // remove_object() keeps this true by never taking the last object away.
    std::uint64_t pick_object() {
        return std::uniform_int_distribution<std::uint64_t>(0, model.objects.size() - 1)(rng);
    }
    HistoryEntry entry(const char* name) { return HistoryEntry(name, store); }

    // Records one or two mesh edits as a single step. Both rounds may pick the same object, and
    // undo must still go back to the state before the first edit, not to the one between them.
    void edit_meshes() {
        auto rec = std::make_unique<EditMeshRecorder>(entry("Edit Mesh"));
        const int count = 1 + static_cast<int>(rng() % 2);
        for (int k = 0; k < count; ++k) {
            const std::uint64_t i = pick_object();
            // The snapshot has to come before the edit, because undo puts back what was stored.
            // The build points are part of the edit mesh data, so the same call also covers the
            // third kind of edit below.
            ASSERT_TRUE(rec->store_edit_mesh(model.objects, i).has_value());
            editmesh::Mesh& mesh = model.objects[i].editmesh.source_mesh;
            switch (rng() % 3) {
                case 0: mesh.vdata.positions[rng() % mesh.vertex_count()].z += 0.5f; break;
                case 1: {
                    // The new triangle uses three new vertices, placed by the step number: step 3
                    // gives x = 12, 12 and 13. It shares no vertex or edge with existing faces, so
                    // add_face has no neighbour to conflict with.
                    const auto a = mesh.add_vertex({9.0f + static_cast<float>(serial), 0.0f, 0.0f});
                    const auto b = mesh.add_vertex({9.0f + static_cast<float>(serial), 1.0f, 0.0f});
                    const auto c = mesh.add_vertex({10.0f + static_cast<float>(serial), 0.0f, 0.0f});
                    ASSERT_TRUE(mesh.add_face({a, b, c}).has_value());
                    break;
                }
                default: model.objects[i].editmesh.build_points.push_back({1.0f, 2.0f, static_cast<float>(serial)});
            }
        }
        history.push(std::move(rec));
    }

    // Adding changes the number of objects and the active index, which a per-object snapshot could
    // not put back, so the whole model is stored first.
    void add_object() {
        auto rec = ModelRecorder::store_or_discard(entry("Add Object"), model);
        ASSERT_TRUE(rec.has_value());
        model.objects.push_back(make_object("Added " + std::to_string(serial), static_cast<int>(rng() % 3)));
        model.active_object = model.objects.size() - 1;
        history.push(std::move(*rec));
    }

    void remove_object() {
        // With one object left this adds instead. The model never becomes empty, and the call
        // still pushes exactly one step, which the step counts of the session test depend on.
        if (model.objects.size() <= 1) return add_object();
        auto rec = ModelRecorder::store_or_discard(entry("Delete Object"), model);
        ASSERT_TRUE(rec.has_value());
        model.objects.erase(model.objects.begin() + static_cast<std::ptrdiff_t>(pick_object()));
        model.active_object = model.objects.empty() ? std::nullopt : std::optional<std::uint64_t>(0);
        history.push(std::move(*rec));
    }

    // An object without pieces still produces a step that changes nothing. Storing it must
    // succeed, and undoing it must be harmless.
    void change_regions() {
        const std::uint64_t i = pick_object();
        auto rec = std::make_unique<RegionRecorder>(entry("Regions"));
        ASSERT_TRUE(rec->store(model.objects, i).has_value());
        if (auto* pieces = model.objects[i].target ? model.objects[i].target->pieces() : nullptr) {
            for (auto& g : *pieces) {
                auto regions = g.write_regions();
                if (rng() % 2 == 0) {
                    regions->clear();  // as Clear Regions does
                } else {
                    // Gives every triangle the same single id: at step 7 each triangle's entry is
                    // {7}. Together with the cleared case this covers restoring over both a full
                    // list and an empty one.
                    regions->assign(g.triangle_count(), {static_cast<std::uint16_t>(serial % 500)});
                }
            }
        }
        history.push(std::move(rec));
    }

    // Changes three kinds of object state in one step: the mute flag, the hidden bits of the first
    // piece, and its index array. Hiding a second time reverses all of them, so the same object
    // can return to an earlier look through new steps.
    void hide_object() {
        const std::uint64_t i = pick_object();
        auto rec = std::make_unique<ObjectRecorder>(entry("Hide"));
        ASSERT_TRUE(rec->store(model.objects, i).has_value());
        Object& o = model.objects[i];
        o.visibility_mute = !o.visibility_mute;
        if (auto* pieces = o.target ? o.target->pieces() : nullptr) {
            target::TargetGeometry& g = pieces->front();
            g.triangle_hidden.set(0, !g.triangle_hidden.get(0));
            // The count is stored beside the bits and does not follow set() in this code, so it is
            // recomputed after the toggle to keep the two in agreement.
            g.triangle_hidden_count = g.triangle_hidden.count_ones();
            // Visibility refreshes reorder triangles: a new index array.
            auto& indices = g.indices.make_mutable();
            std::swap(indices[0], indices[1]);
        }
        history.push(std::move(rec));
    }

    void edit_guides() {
        const std::uint64_t i = pick_object();
        auto rec = std::make_unique<EditMeshRecorder>(entry("Guides"));
        ASSERT_TRUE(rec->store_inference_guides(model.objects, i).has_value());
        auto& guides = model.objects[i].inference_guides;
        // The draw is made only when there are guides, because && stops at an empty list. How many
        // random numbers a step uses therefore depends on the model, so changing one kind of edit
        // shifts all the steps after it.
        if (!guides.empty() && rng() % 3 == 0) {
            guides.pop_back();
        } else {
            guides.push_back(Guide{.points = {{.position = {static_cast<float>(serial), 0.5f, -1.0f}}}});
        }
        history.push(std::move(rec));
    }

    void change_scene() {
        // This recorder comes back as a plain pointer, null on failure, whereas the whole-model
        // recorder returns a result that carries an error. The checks differ for that reason.
        auto rec = SceneRecorder::store_or_discard(entry("Rename"), model);
        ASSERT_NE(rec, nullptr);
        const std::uint64_t i = pick_object();
        model.objects[i].name = "Scene " + std::to_string(serial);
        model.objects[i].visibility_solo = !model.objects[i].visibility_solo;
        model.active_object = i;
        history.push(std::move(rec));
    }

    // Of the eight equally likely draws, mesh edits take two and the other six kinds one each.
    // Every branch must push exactly one step, since the session test expects the undo list to be
    // as long as the number of calls.
    void step() {
        ++serial;
        switch (rng() % 8) {
            case 0:
            case 1: edit_meshes(); break;
            case 2: add_object(); break;
            case 3: remove_object(); break;
            case 4: change_regions(); break;
            case 5: edit_guides(); break;
            case 6: change_scene(); break;
            default: hide_object(); break;
        }
    }


    // Steps in both lists are counted, because an undone step still needs its files for redo. The
    // session test expects the store to hold exactly one entry folder for each of them.
    std::size_t live_steps() const { return history.undo_steps().size() + history.redo_steps().size(); }
};

TEST_F(HistoryRecorderTest, RandomisedSessionUndoesAndRedoesEveryState) {
    Session s;
    s.store = store;
    constexpr int kSteps = 300;
    std::vector<Model> states;
    // states[k] is the model after k steps, with the starting model at index 0, so 300 steps give
    // 301 states.
    states.push_back(settled_copy(s.model));
    for (int k = 0; k < kSteps; ++k) {
        s.step();
        // A failed ASSERT inside a Session method returns only from that method. Without this
        // check the loop would carry on with a step that was never pushed, and later comparisons
        // would fail far from the cause.
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "step " << k;
        states.push_back(settled_copy(s.model));
    }
    ASSERT_EQ(s.history.undo_steps().size(), static_cast<std::size_t>(kSteps));
    EXPECT_EQ(entry_folders(*s.store).size(), s.live_steps());

    // The first round undoes step 300 and must land on state 299; the last undoes step 1 and lands
    // on state 0.
    for (int k = kSteps - 1; k >= 0; --k) {
        ASSERT_TRUE(s.history.undo(s.model).has_value()) << "undo to " << k;
        settle(s.model);
        ASSERT_TRUE(s.model == states[static_cast<std::size_t>(k)]) << "after undo to state " << k;
        // The folders are listed only at k = 250, 200, 150, 100, 50 and 0. The total should not
        // move during undo, as each step only passes from one list to the other.
        if (k % 50 == 0) {
            EXPECT_EQ(entry_folders(*s.store).size(), s.live_steps());
        }
    }
    EXPECT_TRUE(s.history.undo_steps().empty());
    EXPECT_EQ(s.history.redo_steps().size(), static_cast<std::size_t>(kSteps));
    // Undo on an empty list does nothing.
    EXPECT_TRUE(s.history.undo(s.model).has_value());

    for (int k = 1; k <= kSteps; ++k) {
        ASSERT_TRUE(s.history.redo(s.model).has_value()) << "redo to " << k;
        settle(s.model);
        ASSERT_TRUE(s.model == states[static_cast<std::size_t>(k)]) << "after redo to state " << k;
    }
    EXPECT_EQ(entry_folders(*s.store).size(), s.live_steps());

    // Many steps in one request.
    ASSERT_TRUE(s.history.undo(s.model, 40).has_value());
    settle(s.model);
    // 300 - 40 = 260, so one request for 40 steps must end where 40 single undos would.
    EXPECT_TRUE(s.model == states[kSteps - 40]);
    // Only 40 steps are waiting, so asking for 1000 replays those and still succeeds; running out
    // of steps is not an error.
    ASSERT_TRUE(s.history.redo(s.model, 1000).has_value());
    settle(s.model);
    EXPECT_TRUE(s.model == states[kSteps]);
}

// ---------------------------------------------------------------------------
// [History lists]

TEST_F(HistoryRecorderTest, TrimsTheOldestStepAtTheMaximum) {
    Model model = make_model();
    History history;  // 100 steps
    std::vector<Model> states;
    // Plain deep copies are enough here. Only vertex positions change, so no region flag is raised
    // that would need settling before the comparison.
    states.push_back(deep_copy(model));
    for (int k = 0; k < 105; ++k) {
        auto rec = std::make_unique<EditMeshRecorder>(HistoryEntry("Move", store));
        ASSERT_TRUE(rec->store_edit_mesh(model.objects, 0).has_value());
        model.objects[0].editmesh.source_mesh.vdata.positions[0].x += 1.0f;
        history.push(std::move(rec));
        states.push_back(deep_copy(model));
    }
    EXPECT_EQ(history.undo_steps().size(), 100u);
    // Trimming a step must also remove its folder, or the store would hold 105.
    EXPECT_EQ(entry_folders(*store).size(), 100u);
    ASSERT_TRUE(history.undo(model, 1000).has_value());
    EXPECT_TRUE(model == states[5]);  // the five oldest steps are gone
    EXPECT_EQ(history.redo_steps().size(), 100u);
}

TEST_F(HistoryRecorderTest, NewStepClearsRedoAndItsFolders) {
    Model model = make_model();
    History history;
    for (int k = 0; k < 3; ++k) {
        auto rec = std::make_unique<EditMeshRecorder>(HistoryEntry("Move", store));
        ASSERT_TRUE(rec->store_edit_mesh(model.objects, 1).has_value());
        model.objects[1].editmesh.build_points.push_back({});
        history.push(std::move(rec));
    }
    // Undoing two of three leaves one step to undo and two to redo, and all three keep their
    // folders. The push below drops the two redo steps and adds one, which gives the 2 undo steps
    // and 2 folders expected at the end.
    ASSERT_TRUE(history.undo(model, 2).has_value());
    EXPECT_EQ(history.redo_steps().size(), 2u);
    EXPECT_EQ(entry_folders(*store).size(), 3u);

    auto rec = std::make_unique<ObjectRecorder>(HistoryEntry("Hide", store));
    ASSERT_TRUE(rec->store(model.objects, 0).has_value());
    model.objects[0].visibility_mute = true;
    history.push(std::move(rec));
    EXPECT_TRUE(history.redo_steps().empty());
    EXPECT_EQ(history.undo_steps().size(), 2u);
    EXPECT_EQ(entry_folders(*store).size(), 2u);
    EXPECT_TRUE(history.redo(model).has_value());  // nothing to redo
    EXPECT_TRUE(model.objects[0].visibility_mute);
}

// Guides exist only in memory: undoing and redoing a whole-object step
// must not lose the object's guides.
TEST_F(HistoryRecorderTest, ObjectStepsKeepTheInferenceGuides) {
    Model model = make_model();
    const std::vector<Guide> guides = {Guide{{GuidePoint{{1.0f, 2.0f, 3.0f}}, GuidePoint{{4.0f, 5.0f, 6.0f}}}}};
    model.objects[0].inference_guides = guides;
    History history;
    auto rec = std::make_unique<ObjectRecorder>(HistoryEntry("Hide", store));
    ASSERT_TRUE(rec->store(model.objects, 0).has_value());
    model.objects[0].visibility_mute = true;
    history.push(std::move(rec));

    ASSERT_TRUE(history.undo(model).has_value());
    EXPECT_FALSE(model.objects[0].visibility_mute);
    EXPECT_EQ(model.objects[0].inference_guides, guides);
    ASSERT_TRUE(history.redo(model).has_value());
    EXPECT_TRUE(model.objects[0].visibility_mute);
    EXPECT_EQ(model.objects[0].inference_guides, guides);
}

TEST_F(HistoryRecorderTest, UndoingClearRegionsRestoresTheRegions) {
    Model model = make_model();
    const auto before = regions_of(model.objects[1]);
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(before[0].size(), 6u);

    History history;
    auto rec = std::make_unique<RegionRecorder>(HistoryEntry("Clear Regions", store));
    ASSERT_TRUE(rec->store(model.objects, 1).has_value());
    for (auto& g : *model.objects[1].target->pieces()) {
        g.write_regions()->clear();
        // The flag is lowered by hand after clearing, so that finding it raised after the undo
        // proves the restore raised it and not the clearing.
        g.regions_dirty = false;
    }
    history.push(std::move(rec));

    ASSERT_TRUE(history.undo(model).has_value());
    EXPECT_EQ(regions_of(model.objects[1]), before);
    EXPECT_TRUE(model.objects[1].target->pieces()->front().regions_dirty.load());  // the renderer learns of it
    ASSERT_TRUE(history.redo(model).has_value());
    for (const auto& list : regions_of(model.objects[1])) EXPECT_TRUE(list.empty());
}

TEST_F(HistoryRecorderTest, RestoredRegionsMustFitThePiece) {
    Model model = make_model();
    // This reference is used across two undos, so it depends on region steps writing into the
    // existing pieces. If a restore rebuilt the list of pieces, the reference would dangle.
    target::TargetGeometry& g = model.objects[1].target->pieces()->front();  // 6 triangles
    History history;

    // A stored list of the triangle count replaces a list of another length.
    auto rec = std::make_unique<RegionRecorder>(HistoryEntry("Regions", store));
    ASSERT_TRUE(rec->store(model.objects, 1).has_value());
    // Undo finds a list of 2 on the piece and a stored list of 6. The stored length equals the
    // triangle count, so it is accepted although the lengths differ.
    g.write_regions()->resize(2);
    history.push(std::move(rec));
    ASSERT_TRUE(history.undo(model).has_value());
    EXPECT_EQ(regions_of(model.objects[1])[0].size(), 6u);

    // A stored list that fits neither the triangles nor the current list is
    // not forced onto the piece.
    g.write_regions()->resize(5);
    rec = std::make_unique<RegionRecorder>(HistoryEntry("Regions", store));
    ASSERT_TRUE(rec->store(model.objects, 1).has_value());
    g.write_regions()->assign(6, {42});
    history.push(std::move(rec));
    // The stored list has 5 entries, while the piece has 6 triangles and a current list of 6. The
    // undo still reports success, but leaves the piece's list alone, so the ids of 42 remain.
    ASSERT_TRUE(history.undo(model).has_value());
    EXPECT_EQ(regions_of(model.objects[1])[0], target::Regions(6, {42}));
}

// ---------------------------------------------------------------------------
// [Failures]

TEST_F(HistoryRecorderTest, FailedWholeModelSnapshotMakesNoStep) {
    Model model = make_model();
    // The entry knows its id before anything is written, so the test can put a plain file at the
    // very path where the folder has to be made.
    HistoryEntry entry("Delete Object", store);
    // Something in the way of the entry's folder.
    write_file(store->root() / entry.id(), {1});
    ::testing::internal::CaptureStderr();
    // Failure is reported twice: in the returned error, for the caller, and on stderr. The caller
    // gets no recorder, so it has nothing to push and no step appears that could not be undone.
    auto rec = ModelRecorder::store_or_discard(std::move(entry), model);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(rec.has_value());
    EXPECT_EQ(rec.error().kind, DocumentErrorKind::FileSystemPermissionDenied);
    EXPECT_NE(err.find("FileSystemPermissionDenied"), std::string::npos) << err;

    // Without a store at all.
    ::testing::internal::CaptureStderr();
    // An entry without a store must fail in the same orderly way, with a message that quotes the
    // step's name.
    auto none = ModelRecorder::store_or_discard(HistoryEntry("Add Object", nullptr), model);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("\"Add Object\""), std::string::npos);
    EXPECT_FALSE(none.has_value());
}

TEST_F(HistoryRecorderTest, StoreOrDiscardDropsTheRecorder) {
    Model model = make_model();
    model.active_object.reset();
    EXPECT_EQ(EditMeshRecorder::store_active_or_discard(std::make_unique<EditMeshRecorder>(HistoryEntry("A", store)),
                                                        model),
              nullptr);
    model.active_object = 9;  // beyond the objects: kept, with no file
    auto kept =
        EditMeshRecorder::store_active_or_discard(std::make_unique<EditMeshRecorder>(HistoryEntry("B", store)), model);
    ASSERT_NE(kept, nullptr);
    // Index 9 is past the three objects. Storing skips it without an error, so the recorder
    // survives with a folder but no mesh recorded. The single folder counted below is this one;
    // the dropped recorder left none.
    EXPECT_TRUE(kept->stored_edit_meshes().empty());
    EXPECT_TRUE(kept->history_entry()->has_folder());
    EXPECT_EQ(entry_folders(*store).size(), 1u);
}

// BreakLoop: the snapshot is written from a mesh whose first face loop does
// not close; it decodes, and the structure check refuses it.
enum class Damage { Truncate, FlipBit, OversizePrefix, Delete, BreakLoop };

void break_first_loop(editmesh::Mesh& mesh) {
    editmesh::Topology& t = mesh.topology;
    const editmesh::HalfEdgeId first = t.fcon[0];
    // Takes one half-edge out of the loop by linking its predecessor to its successor. With a loop
    // a, b, c, d and first = b, a now leads to c, so a walk from b goes c, d, a, c and never
    // returns to b. Every index stays in range, so only a check of the loops themselves can notice
    // it.
    t.hcon[t.hcon[first].prev].next = t.hcon[first].next;
}

// The file name serves twice: make_step() picks the kind of step from it, and the test then
// damages the file of that name in the step's folder.
struct DamageCase {
    const char* name;
    const char* file;  // the snapshot file damaged
    Damage damage;
};

// Stores a snapshot, applies the matching change to the model and returns the recorder unpushed.
// Names it does not recognise fall through to a whole-model step. The checks are EXPECT, because a
// failing ASSERT returns without a value and cannot be used in a function that returns one.
std::unique_ptr<Recorder> make_step(const char* file, Model& model, const std::shared_ptr<SnapshotStore>& store) {
    const std::string f = file;
    if (f == "emesh_1") {
        auto rec = std::make_unique<EditMeshRecorder>(HistoryEntry("Edit", store));
        // Two objects are stored, though the damaged file belongs to the second. Object 0's
        // snapshot stays readable, so the test also shows that a failure on object 1 does not
        // leave object 0 already restored.
        EXPECT_TRUE(rec->store_edit_mesh(model.objects, 0).has_value());
        EXPECT_TRUE(rec->store_edit_mesh(model.objects, 1).has_value());
        model.objects[0].editmesh.build_points.push_back({});
        model.objects[1].editmesh.build_points.push_back({});
        return rec;
    }
    if (f == "selection_1") {
        auto rec = std::make_unique<SelectionRecorder>(HistoryEntry("Selection Change", store));
        EXPECT_TRUE(rec->store_selection(model.objects, 0).has_value());
        EXPECT_TRUE(rec->store_selection(model.objects, 1).has_value());
        // Flipping the bit, not setting it, guarantees a difference whatever the flags were.
        // Object 0 changes in its faces and object 1 in its vertices, so two of the flag arrays
        // are exercised.
        for (std::uint8_t& f : model.objects[0].editmesh.source_mesh.fdata.flags) f ^= editmesh::kFaceSelected;
        for (std::uint8_t& f : model.objects[1].editmesh.source_mesh.vdata.flags) f ^= editmesh::kVertexSelected;
        return rec;
    }
    if (f == "region_1") {
        auto rec = std::make_unique<RegionRecorder>(HistoryEntry("Clear Regions", store));
        EXPECT_TRUE(rec->store(model.objects, 1).has_value());
        for (auto& g : *model.objects[1].target->pieces()) g.write_regions()->clear();
        return rec;
    }
    // A prefix match, because object_1 and object_1.shared are both written by the same kind of
    // step.
    if (f.starts_with("object_1")) {
        auto rec = std::make_unique<ObjectRecorder>(HistoryEntry("Hide", store));
        EXPECT_TRUE(rec->store(model.objects, 1).has_value());
        model.objects[1].visibility_mute = true;
        return rec;
    }
    // The snapshot is taken before the last object goes, so a successful undo has to bring back a
    // whole object, not just alter one.
    auto rec = ModelRecorder::store_or_discard(HistoryEntry("Delete Object", store), model);
    EXPECT_TRUE(rec.has_value());
    model.objects.pop_back();
    return std::move(*rec);
}

TEST_F(HistoryRecorderTest, DamagedSnapshotsFailTheStepAndLeaveTheModel) {
    const DamageCase cases[] = {
        {"edit mesh cut short", "emesh_1", Damage::Truncate},
        {"edit mesh bit flip", "emesh_1", Damage::FlipBit},
        {"edit mesh oversized length", "emesh_1", Damage::OversizePrefix},
        {"edit mesh deleted", "emesh_1", Damage::Delete},
        {"selection cut short", "selection_1", Damage::Truncate},
        {"selection bit flip", "selection_1", Damage::FlipBit},
        {"selection oversized length", "selection_1", Damage::OversizePrefix},
        {"selection deleted", "selection_1", Damage::Delete},
        {"regions bit flip", "region_1", Damage::FlipBit},
        {"regions oversized length", "region_1", Damage::OversizePrefix},
        {"object cut short", "object_1", Damage::Truncate},
        {"object bit flip", "object_1", Damage::FlipBit},
        {"object side file bit flip", "object_1.shared", Damage::FlipBit},
        {"model cut short", "model", Damage::Truncate},
        {"model bit flip", "model", Damage::FlipBit},
        {"model deleted", "model", Damage::Delete},
        {"edit mesh loop not closed", "emesh_1", Damage::BreakLoop},
        {"object loop not closed", "object_1", Damage::BreakLoop},
        {"model loop not closed", "model", Damage::BreakLoop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A store of its own per case: a failed undo must leave no folder.
        TempFolder case_dir;
        auto case_store = make_store(case_dir);
        Model model = make_model();
        History history;
        editmesh::Mesh& mesh = model.objects[1].editmesh.source_mesh;
        const editmesh::Mesh intact = mesh.clone();
        // The order matters: the mesh is broken before the snapshot is written and put right
        // straight after, so that only the stored copy is bad. The intact clone has to be taken
        // before the break.
        if (c.damage == Damage::BreakLoop) break_first_loop(mesh);
        history.push(make_step(c.file, model, case_store));
        // Only the source mesh is put back. The step's own change, whether build points, the mute
        // flag or the removed last object, lies outside that mesh of object 1 and stays in place.
        if (c.damage == Damage::BreakLoop) model.objects[1].editmesh.source_mesh = intact.clone();
        // Taken after the change and after the repair, this is the state a refused undo must
        // leave.
        const Model changed = settled_copy(model);

        const fs::path path = case_store->root() / history.undo_steps().back()->history_entry()->id() / c.file;
        ASSERT_TRUE(fs::exists(path));
        auto bytes = read_file(path);
        switch (c.damage) {
            // Keeps the first two thirds, so the beginning of the file is still valid and the
            // reader runs out of data partway: 300 bytes become 200.
            case Damage::Truncate: bytes.resize(bytes.size() * 2 / 3); break;
            // A single changed bit in the middle leaves the length as it was, so the damage has to
            // be found from the content and not from the size.
            case Damage::FlipBit: bytes[bytes.size() / 2] ^= 0x10; break;
            case Damage::OversizePrefix: bytes[3] = 0x7f; break;
            case Damage::Delete: break;
            case Damage::BreakLoop: break;
        }
        if (c.damage == Damage::Delete) {
            // In the broken-loop cases the file is left as written, since the snapshot already
            // holds the bad mesh.
            fs::remove(path);
        } else if (c.damage != Damage::BreakLoop) {
            write_file(path, bytes);
        }

        ::testing::internal::CaptureStderr();
        auto result = history.undo(model);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(result.has_value());
        // rfind with position 0 can match only at the very start, so this asks whether the message
        // begins with that text and not merely contains it.
        EXPECT_EQ(err.rfind("History message error: ", 0), 0u) << err;
        settle(model);
        EXPECT_TRUE(model == changed);
        // The step stays, with its folder, for the user to decide on; the
        // inverse that could not be made leaves no folder.
        ASSERT_EQ(history.undo_steps().size(), 1u);
        EXPECT_TRUE(history.redo_steps().empty());
        // Compares the ids and not just the number of folders. A leftover folder of the failed
        // inverse in place of the step's own would otherwise pass.
        EXPECT_EQ(entry_folders(*case_store),
                  std::vector<std::string>{history.undo_steps().back()->history_entry()->id()});
    }
}

// When the inverse cannot be written (the temporary folder is full), undo
// and redo fail with the model as it was and keep the step, which replays
// once there is room again.
TEST_F(HistoryRecorderTest, AStepWhoseInverseCannotBeWrittenIsKept) {
    // A write beyond the file size limit raises SIGXFSZ, which ends the process by default. With
    // the signal ignored the write fails with an error instead, and that error is what the test
    // wants the recorders to handle.
    base::ignore_file_size_signal();
    rlimit unlimited{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    const auto with_full_disk = [&](auto&& replay) {
        // Only the soft limit drops to 16 bytes. The hard limit keeps its value, because an
        // unprivileged process that lowers it cannot raise it again, and the limit could then not
        // be restored below.
        const rlimit full{.rlim_cur = 16, .rlim_max = unlimited.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
        ::testing::internal::CaptureStderr();
        auto result = replay();
        (void)::testing::internal::GetCapturedStderr();
        // The limit applies to the whole process, so it is lifted as soon as the replay returns,
        // before the next snapshot or any other file is written.
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        return result;
    };
    for (const char* file : {"emesh_1", "selection_1", "object_1", "model"}) {
        SCOPED_TRACE(file);
        TempFolder case_dir;
        auto case_store = make_store(case_dir);
        Model model = make_model();
        const Model before = settled_copy(model);
        History history;
        // The step is made and stored before the limit applies, so its own snapshot is complete
        // and only the inverse written during undo can fail.
        history.push(make_step(file, model, case_store));
        const Model changed = settled_copy(model);

        auto undone = with_full_disk([&] { return history.undo(model); });
        ASSERT_FALSE(undone.has_value());
        EXPECT_EQ(undone.error().kind, DocumentErrorKind::FileWriteFailed);
        settle(model);
        EXPECT_TRUE(model == changed);
        ASSERT_EQ(history.undo_steps().size(), 1u);
        EXPECT_TRUE(history.redo_steps().empty());
        EXPECT_EQ(entry_folders(*case_store).size(), 1u);

        // The same step is replayed, now with room to write. Its success shows that the failed
        // attempt neither used up nor damaged the step's own snapshot.
        ASSERT_TRUE(history.undo(model).has_value());
        settle(model);
        EXPECT_TRUE(model == before);

        // Redo has to write an inverse of its own, so it is held to the same rules: the model
        // stays at the undone state and the step stays in the redo list.
        auto redone = with_full_disk([&] { return history.redo(model); });
        ASSERT_FALSE(redone.has_value());
        settle(model);
        EXPECT_TRUE(model == before);
        ASSERT_EQ(history.redo_steps().size(), 1u);
        ASSERT_TRUE(history.redo(model).has_value());
        settle(model);
        EXPECT_TRUE(model == changed);
    }
}

// ---------------------------------------------------------------------------
// [Shared target data]

TEST_F(HistoryRecorderTest, WholeModelStepsStoreUnchangedTargetArraysOnce) {
    Model model = make_model();
    History history{1000};
    // Piece arrays: 2 pieces x (positions, indices, uvs, clusters,
    // components), the components and clusters of equal size shared.
    for (int k = 0; k < 20; ++k) {
        auto rec = ModelRecorder::store_or_discard(HistoryEntry("Rename", store), model);
        ASSERT_TRUE(rec.has_value());
        model.objects[0].name = "Renamed " + std::to_string(k);
        history.push(std::move(*rec));
    }
    const std::size_t shared_after_20 = store->shared_count();
    EXPECT_GT(shared_after_20, 0u);
    EXPECT_LE(shared_after_20, 10u);  // not 20 copies

    const target::TargetGeometry& g = model.objects[1].target->pieces()->front();
    // Holding the array itself lets the test compare after the undo without going through the
    // piece, which the undo may replace. shares_with then tests for the same storage, so an equal
    // copy would not pass.
    const auto positions_before = g.positions;
    ASSERT_TRUE(history.undo(model, 20).has_value());
    EXPECT_EQ(model.objects[0].name, "Plain");
    // The unchanged target comes back as the same arrays, not a copy.
    EXPECT_TRUE(model.objects[1].target->pieces()->front().positions.shares_with(positions_before));
    // The inverses written by the undo refer to the same target arrays, so 20 more whole-model
    // snapshots must not add any.
    EXPECT_EQ(store->shared_count(), shared_after_20);

    // A target replaced by the step is read back from the store.
    model.objects[1].target->pieces()->at(1).regions_dirty = true;  // a stored field, kept by the snapshot
    auto rec = ModelRecorder::store_or_discard(HistoryEntry("Replace Target", store), model);
    ASSERT_TRUE(rec.has_value());
    // Not settled, unlike most reference states, because the raised flag on the second piece is
    // part of what the snapshot must bring back.
    const Model before = deep_copy(model);
    // The new piece has 9 triangles in place of 6, so none of the live arrays of the old piece can
    // serve and undo has to read them from the store.
    model.objects[1].target->pieces()->at(0) = piece(9, 4);
    // This push also drops the 20 steps still waiting for redo, leaving one step that keeps stored
    // arrays in use.
    history.push(std::move(*rec));
    ASSERT_TRUE(history.undo(model).has_value());
    EXPECT_TRUE(model == before);
    EXPECT_TRUE(model.objects[1].target->pieces()->at(1).regions_dirty.load());

    // Everything goes with the last step that references it.
    history = History{};
    // The model still holds its target arrays in memory at this point, so the count must follow
    // the steps in the history and not the use of the arrays elsewhere.
    EXPECT_EQ(store->shared_count(), 0u);
    EXPECT_TRUE(entry_folders(*store).empty());
}

}  // namespace
}  // namespace tv::document
