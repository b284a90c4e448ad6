/*
 * Follows imports through their queue: a file is requested, waits as a PendingImport with its
 * options, and is then confirmed into objects or cancelled. Most tests skip the file reader by
 * pushing small hand-made meshes straight into the queue, then call confirm_import and look at the
 * objects, the remaining entries and the notifications. Entries leave from the front, and an entry
 * whose build fails leaves too. Failures reach the user as notifications, so the tests check their
 * wording and number as well as the missing result. The rest covers scale fitting, the data that
 * targets bring along, and very dense input read from disk.
 */
#include "formatio/import/import_queue.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "document/update/target_interior.h"
#include "document/update/update_pass.h"
#include "support/catalog_translate.h"
#include "support/target_shapes.h"
#include "support/temp_folder.h"
#include "target/target_lod.h"
#include "target/validate.h"

namespace tv::formatio {
namespace {

using base::Vec3;
using target::MeshArrays;

// Not a closed box but a slanted sheet of two triangles that touches all six sides, so its bounds
// are exactly low to high. The shared edge 1-2 runs in opposite directions in the two faces, which
// keeps their winding consistent. Equal corners collapse it to a point.
MeshArrays box_mesh(std::string name, Vec3 low, Vec3 high) {
    MeshArrays mesh;
    mesh.name = std::move(name);
    mesh.positions = {low, {high.x, low.y, low.z}, {low.x, high.y, high.z}, high};
    mesh.indices = {0, 1, 2, 1, 3, 2};
    mesh.face_sizes = {3, 3};
    return mesh;
}

PendingImports empty_queue() { return std::make_shared<base::RwLock<std::vector<PendingImport>>>(); }

// Starts from the defaults so that each option keeps a freshly drawn id; new_document is left as
// the defaults set it.
ImportOptions options(bool as_edit_mesh, bool merge, bool strip, bool normalize) {
    ImportOptions o = ImportOptions::defaults();
    o.as_edit_mesh.value = as_edit_mesh;
    o.merge.value = merge;
    o.strip_uvs.value = strip;
    o.normalize_scale.value = normalize;
    return o;
}

// The write guard is a temporary that ends with the statement, so the lock is free again before a
// test confirms or cancels.
void enqueue(const PendingImports& queue, std::string name, std::vector<MeshArrays> meshes, ImportOptions o) {
    (*queue->write())->push_back({std::move(name), std::move(meshes), o});
}

std::vector<std::string> names(const std::vector<document::Object>& objects) {
    std::vector<std::string> out;
    for (const auto& object : objects) out.push_back(object.name);
    return out;
}

// Counts every notification in the list, whatever its kind, so a zero also rules out unexpected
// notices.
std::size_t failures(const base::Notifications& notifications) { return notifications.snapshot().size(); }

TEST(ImportOptionsTest, DefaultsNormalizeOnlyAndDrawDistinctIds) {
    const ImportOptions o = ImportOptions::defaults();
    EXPECT_FALSE(o.as_edit_mesh.value || o.new_document.value || o.merge.value || o.strip_uvs.value);
    EXPECT_TRUE(o.normalize_scale.value);
    const std::set<std::uint64_t> ids{o.as_edit_mesh.id, o.new_document.id, o.merge.id, o.strip_uvs.id,
                                      o.normalize_scale.id};
    EXPECT_EQ(ids.size(), 5u);
    // Ids differ between two sets of options as well, not just within one, so two waiting imports
    // do not share an id.
    EXPECT_NE(ImportOptions::defaults().merge.id, o.merge.id);
}

TEST(NormalizeScaleTest, FitsAllMeshesTogetherIntoAUnitBox) {
    // Together the boxes span 20 x 4 x 4 around the centre (10, 2, 2). One factor of 1/20 serves
    // all axes: the corner (0, 0, 0) goes to (-10, -2, -2) / 20 = (-0.5, -0.1, -0.1). Fitting each
    // mesh by itself would lose their relative size and place.
    std::vector<MeshArrays> meshes = {box_mesh("a", {0, 0, 0}, {10, 2, 2}), box_mesh("b", {10, 0, 0}, {20, 4, 4})};
    normalize_scale(meshes);
    EXPECT_EQ(meshes[0].positions[0], (Vec3{-0.5f, -0.1f, -0.1f}));
    EXPECT_EQ(meshes[0].positions[3], (Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(meshes[1].positions[3], (Vec3{0.5f, 0.1f, 0.1f}));

    // A single point has no extent to divide by, so it stays where it is and is not even centred.
    std::vector<MeshArrays> point = {box_mesh("p", {3, 3, 3}, {3, 3, 3})};
    normalize_scale(point);
    EXPECT_EQ(point[0].positions[0], (Vec3{3, 3, 3}));
}

TEST(ConfirmImportTest, ObjectsPerMeshOrMergedAsTargetsOrEditMeshes) {
    struct Case {
        const char* name;
        bool as_edit_mesh;
        bool merge;
        std::vector<std::string> names;
    };
    // The middle mesh has no name and takes the entry's name; a merged object takes that name as
    // well, whatever its meshes are called.
    const Case cases[] = {
        {"targets per mesh", false, false, {"a", "scan.obj", "c"}},
        {"edit meshes per mesh", true, false, {"a", "scan.obj", "c"}},
        {"merged target", false, true, {"scan.obj"}},
        {"merged edit mesh", true, true, {"scan.obj"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto queue = empty_queue();
        enqueue(queue, "scan.obj",
                {box_mesh("a", {0, 0, 0}, {1, 1, 1}), box_mesh("", {2, 0, 0}, {3, 1, 1}),
                 box_mesh("c", {4, 0, 0}, {5, 1, 1})},
                options(c.as_edit_mesh, c.merge, false, true));
        base::Notifications notifications;
        auto confirmed = confirm_import(queue, notifications);
        ASSERT_TRUE(confirmed);
        EXPECT_EQ(failures(notifications), 0u);
        EXPECT_EQ(names(confirmed->objects), c.names);
        std::uint32_t faces = 0;
        for (const auto& object : confirmed->objects) {
            EXPECT_EQ(object.target.has_value(), !c.as_edit_mesh);
            faces += object.editmesh.source_mesh.face_count();
        }
        // Three meshes of two triangles make six faces, merged or not. A target leaves the source
        // mesh of its editmesh empty, hence zero.
        EXPECT_EQ(faces, c.as_edit_mesh ? 6u : 0u);
        // Confirming takes the entry out of the queue, so a second confirm cannot import it again.
        EXPECT_TRUE((*queue->read())->empty());
    }
}

// A target comes out of the import with what its first frames need: each
// piece's draw levels, equal to those the renderer would build, and its ray
// hierarchy with the inner voxels of the closed sphere; the window's thread
// then builds neither.
TEST(ConfirmImportTest, TargetsArriveWithTheirDrawLevelsHierarchiesAndInnerVoxels) {
    auto queue = empty_queue();
    // A closed surface is needed here: the checks below expect closed levels and voxels inside the
    // shape, which an open sheet like box_mesh could not offer.
    MeshArrays sphere = test_support::closed_sphere_arrays(32, 64);
    sphere.name = "ball";
    std::vector<MeshArrays> meshes;
    meshes.push_back(std::move(sphere));
    enqueue(queue, "ball.obj", std::move(meshes), options(false, false, false, true));
    base::Notifications notifications;
    auto confirmed = confirm_import(queue, notifications);
    ASSERT_TRUE(confirmed);
    ASSERT_EQ(confirmed->objects.size(), 1u);
    document::Object& object = confirmed->objects[0];
    const target::TargetMeshPieces& pieces = *object.target->pieces();
    ASSERT_FALSE(pieces.empty());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const target::TargetGeometry& piece = pieces[i];
        ASSERT_TRUE(piece.draw_levels);
        EXPECT_TRUE(piece.draw_levels->describes(piece));
        // Builds the levels a second time from the same piece, as an independent result to compare
        // with those that came with the import.
        const target::TargetLevels own = target::build_piece_levels(piece)->levels;
        EXPECT_EQ(piece.draw_levels->levels.indices, own.indices);
        EXPECT_EQ(piece.draw_levels->levels.sources, own.sources);
        EXPECT_EQ(piece.draw_levels->levels.closed, own.closed);
        EXPECT_TRUE(own.closed);
        ASSERT_NE(document::built_target_bvh(object, i), nullptr);
        ASSERT_TRUE(object.target_bvhs[i].interior);
        // The number of zero entries must differ from the number of voxels, so at least one voxel
        // is marked as inner. An interior that exists but is all zeros fails here.
        EXPECT_NE(std::count(object.target_bvhs[i].interior->inner.begin(), object.target_bvhs[i].interior->inner.end(),
                             0u),
                  static_cast<std::ptrdiff_t>(object.target_bvhs[i].interior->inner.size()))
            << "some voxel is inner";
    }
    // Moved into a document, as the window's thread adds it, it keeps them.
    document::Object moved = std::move(object);
    for (std::size_t i = 0; i < pieces.size(); ++i) EXPECT_NE(document::built_target_bvh(moved, i), nullptr);
}

TEST(ConfirmImportTest, StripUvsLeavesAnEditMeshWithoutSeams) {
    MeshArrays mesh = box_mesh("uv", {0, 0, 0}, {1, 1, 0});
    // One UV per corner, not per vertex. The faces share the edge between vertices 1 and 2; vertex
    // 1 has (1, 0) in the first face and (5, 5) in the second, so the edge becomes a seam unless
    // the UVs are stripped.
    mesh.uvs = std::vector<base::Vec2>{{0, 0}, {1, 0}, {0, 1}, {5, 5}, {1, 1}, {0, 1}};
    for (bool strip : {false, true}) {
        SCOPED_TRACE(strip);
        auto queue = empty_queue();
        enqueue(queue, "f", {mesh}, options(true, false, strip, false));
        base::Notifications notifications;
        auto confirmed = confirm_import(queue, notifications);
        ASSERT_TRUE(confirmed);
        const auto& flags = confirmed->objects[0].editmesh.source_mesh.edata.flags;
        const bool any_seam =
            std::any_of(flags.begin(), flags.end(), [](std::uint8_t f) { return (f & editmesh::kEdgeSeam) != 0; });
        EXPECT_EQ(any_seam, !strip);
    }
}

// A failure in one mesh refuses the whole merged entry, although the first mesh is sound. The
// message counts faces within the named mesh: the knot's face is #0, even though two faces of the
// box come before it.
TEST(ConfirmImportTest, MergedEditMeshFailureNamesTheSecondMeshAndConsumesTheEntry) {
    MeshArrays knot;
    knot.name = "knot";
    knot.positions = {{10, 0, 0}, {12, 0, 0}, {12, 2, 0}, {13, 1, 0}, {11, -1, 0}};
    // One face of six corners that passes through vertex 0 twice. Its edge from (10, 0) to (13, 1)
    // meets x = 12 at y = 2/3, inside the edge from (12, 0) to (12, 2), so the contour crosses
    // itself.
    knot.indices = {0, 1, 2, 0, 3, 4};
    knot.face_sizes = {6};
    auto queue = empty_queue();
    enqueue(queue, "f", {box_mesh("a", {0, 0, 0}, {1, 1, 1}), knot}, options(true, true, false, false));
    enqueue(queue, "g", {box_mesh("b", {0, 0, 0}, {1, 1, 1})}, options(false, false, false, false));
    base::Notifications notifications;
    EXPECT_FALSE(confirm_import(queue, notifications));
    const auto listed = notifications.snapshot();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].text, "Could not import mesh: mesh 'knot', face #0: contour edges cross");
    // The failed entry is gone, so this call reaches the second one; had it stayed at the front,
    // it would block the queue for good.
    auto next = confirm_import(queue, notifications);
    ASSERT_TRUE(next);
    EXPECT_EQ(names(next->objects), std::vector<std::string>{"b"});
}

// Both failures read in the UI language, the loader's or builder's reason
// inside the sentence.
TEST(ImportQueueTest, FailuresReadInTheUiLanguage) {
    const base::TranslateKey japanese = test_support::catalog_translate("ja");
    const TextLookup lookup = [japanese](std::string_view key) -> std::optional<std::string> {
        std::string text = japanese(key);
        // The translator hands back the key itself when it has no text for it. That has to become
        // nullopt, or the bare key would be shown as if it were a translation.
        if (text == key) return std::nullopt;
        return text;
    };
    test_support::TempFolder folder;
    const auto bad = folder.path() / "notes.txt";
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before the import opens it.
    std::ofstream(bad) << "hello";
    auto queue = empty_queue();
    base::Notifications notifications;
    request_import(queue, notifications, bad, std::nullopt, lookup);
    const auto listed = notifications.snapshot();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].text, "'notes.txt' をインポートできませんでした: 非対応のファイル形式");

    MeshArrays knot;
    knot.name = "knot";
    knot.positions = {{10, 0, 0}, {12, 0, 0}, {12, 2, 0}, {13, 1, 0}, {11, -1, 0}};
    knot.indices = {0, 1, 2, 0, 3, 4};
    knot.face_sizes = {6};
    // Goes straight to the builder, without queue or notifications, so the translated text is read
    // from the returned error. The sentence is translated, while the geometry's reason inside it
    // stays as the builder wrote it.
    const auto built = build_import(PendingImport{"f", {knot}, options(true, false, false, false)}, {}, lookup);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error(), "メッシュをインポートできませんでした: mesh 'knot', face #0: contour edges cross");
}

TEST(ImportQueueTest, EmptyQueueDoesNothingAndCancelDropsOnlyTheOldest) {
    auto queue = empty_queue();
    base::Notifications notifications;
    EXPECT_FALSE(confirm_import(queue, notifications));
    // Cancelling an empty queue must do nothing, since there is no front entry to remove.
    cancel_import(queue);
    enqueue(queue, "first", {box_mesh("a", {0, 0, 0}, {1, 1, 1})}, options(false, false, false, false));
    enqueue(queue, "second", {box_mesh("b", {0, 0, 0}, {1, 1, 1})}, options(false, false, false, false));
    // Takes the entry from the front, as confirming does, so "second" stays. Cancelling is the
    // user's choice and adds no notification.
    cancel_import(queue);
    ASSERT_EQ((*queue->read())->size(), 1u);
    EXPECT_EQ((*queue->read())->front().name, "second");
    EXPECT_EQ(failures(notifications), 0u);
}

TEST(ImportQueueTest, RequestQueuesTheFileOrNotifiesWhyNot) {
    test_support::TempFolder folder;
    const auto good = folder.path() / "tri.stl";
    std::ofstream(good) << "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                           "endloop\nendfacet\nendsolid t\n";
    const auto bad = folder.path() / "notes.txt";
    std::ofstream(bad) << "hello";
    const auto cut = folder.path() / "cut.stl";
    std::ofstream(cut) << "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n";
    auto queue = empty_queue();
    base::Notifications notifications;
    // Knows just the two reasons. The sentence around them has no entry here, so the "Could not
    // import" text below also shows the fallback wording at work.
    const TextLookup lookup = [](std::string_view key) -> std::optional<std::string> {
        if (key == "scene_io.unsupported_format") return "Unsupported file format";
        if (key == "scene_io.invalid_stl") return "Invalid STL file: %{details}";
        return std::nullopt;
    };
    request_import(queue, notifications, good, std::nullopt, lookup);
    request_import(queue, notifications, bad, std::nullopt, lookup);
    request_import(queue, notifications, cut, std::nullopt, lookup);
    // Three requests, one entry: a refused file must leave nothing in the queue that could be
    // confirmed later.
    ASSERT_EQ((*queue->read())->size(), 1u);
    EXPECT_EQ((*queue->read())->front().name, "tri.stl");
    EXPECT_TRUE((*queue->read())->front().options.normalize_scale.value);
    const auto listed = notifications.snapshot();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].text, "Could not import 'notes.txt': Unsupported file format");
    // The unsupported-format text has no place for details, so the reason moves to the detail
    // line. The STL text has "%{details}" and takes the reason into itself, and repeating it below
    // would say it twice.
    EXPECT_EQ(listed[0].detail, "there is no reader for \".txt\" files");
    // The text says what was wrong itself: no detail line.
    EXPECT_EQ(listed[1].text,
              "Could not import 'cut.stl': Invalid STL file: the file ends inside the facet that begins at line 2");
    EXPECT_EQ(listed[1].detail, "");

    document::Model model;
    auto confirmed = confirm_import(queue, notifications);
    ASSERT_TRUE(confirmed);
    add_imported_objects(model, std::move(confirmed->objects));
    ASSERT_EQ(model.objects.size(), 1u);
    // Named after the file without its extension, not "t" as the solid line in the file calls it.
    EXPECT_EQ(model.objects[0].name, "tri");
}

// A fan around one vertex of very high valence, and many copies of one
// face, import as targets that keep every triangle.
TEST(ImportQueueTest, HighValenceFansAndRepeatedFacesImport) {
    test_support::TempFolder folder;
    constexpr std::uint32_t kFan = 100'000;
    constexpr std::uint32_t kRepeats = 20'000;
    {
        // Both streams live in this inner block and are closed when it ends, so the files are
        // complete before they are read.
        std::ofstream fan(folder.path() / "fan.obj");
        fan << "v 0 0 0\n";
        for (std::uint32_t i = 0; i <= kFan; ++i) {
            // There are kFan + 1 rim points, and dividing by that number keeps the last from
            // landing on the first. The fan therefore stays open by one wedge.
            const double a = 6.283185307179586 * i / (kFan + 1);
            fan << "v " << std::cos(a) << ' ' << std::sin(a) << " 0\n";
        }
        // Vertex 1 is the hub and the rim starts at 2. The last face is "f 1 100001 100002", which
        // uses exactly the last of the 100002 vertices.
        for (std::uint32_t i = 0; i < kFan; ++i) fan << "f 1 " << i + 2 << ' ' << i + 3 << '\n';
        std::ofstream same(folder.path() / "same.obj");
        same << "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
        for (std::uint32_t i = 0; i < kRepeats; ++i) same << "f 1 2 3\n";
    }
    const TextLookup lookup = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    for (const auto& [name, triangles] : {std::pair{"fan.obj", kFan}, std::pair{"same.obj", kRepeats}}) {
        SCOPED_TRACE(name);
        auto queue = empty_queue();
        base::Notifications notifications;
        request_import(queue, notifications, folder.path() / name, std::nullopt, lookup);
        ASSERT_EQ(failures(notifications), 0u);
        auto confirmed = confirm_import(queue, notifications);
        ASSERT_TRUE(confirmed);
        ASSERT_EQ(confirmed->objects.size(), 1u);
        const auto& target = confirmed->objects[0].target;
        ASSERT_TRUE(target);
        // Validated before counting, so the sums below rest on a well-formed target.
        auto valid = target::validate_target(*target);
        ASSERT_TRUE(valid) << valid.error();
        // Every triangle kept, all of them one component: fan triangles
        // share their spokes, repeated faces all their edges.
        std::uint64_t kept = 0;
        for (const target::TargetGeometry& piece : *target->pieces()) {
            // Summed over the pieces, since a target may be split into several; the total must
            // match the file, with no repeated face merged away.
            kept += piece.triangle_count();
            for (std::uint8_t component : piece.triangle_component) ASSERT_EQ(component, 0);
        }
        EXPECT_EQ(kept, triangles);
    }
}

}  // namespace
}  // namespace tv::formatio
