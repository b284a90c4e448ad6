/*
 * Imports OBJ and STL files into existing objects, as target or as edit mesh, and also makes a
 * target from an object's own edit mesh. Files are written to a temporary folder and handed over
 * as persistent file handles inside the messages. Successful imports must be single undoable
 * steps, while failures must leave the object alone and put a notification in front of the user.
 * The later tests follow the import frame, which records how an object's first half was moved and
 * scaled so that the second can be placed in the same space.
 */
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "appstate/persistent_file.h"
#include "formatio/import/import_queue.h"
#include "object_action_fixture.h"
#include "support/catalog_translate.h"
#include "support/temp_folder.h"

namespace tv::actions::test {
namespace {

class ImportActionsTest : public ObjectActionFixture {
protected:
    // Writes the text byte for byte and returns a handle to it. The file has to be there before
    // the message is sent, because the import reads it then.
    std::shared_ptr<const appstate::PersistentFile> file(const std::string& name, const std::string& text) {
        const auto path = folder / name;
        test_support::write_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
        return handle(path);
    }
    // Makes a handle from the path alone without looking at the disk, which lets the failure tests
    // name files that were never written.
    static std::shared_ptr<const appstate::PersistentFile> handle(const std::filesystem::path& path) {
        return std::make_shared<const appstate::PersistentFile>(appstate::PersistentFile::file_system(path));
    }
    // Sums over all pieces, since an import may split its meshes among several. The target must
    // exist: it is dereferenced unchecked, so tests assert it first.
    std::uint64_t target_triangles(std::size_t i) {
        std::uint64_t n = 0;
        for (const auto& p : *object(i).target->pieces()) n += p.triangle_count();
        return n;
    }

    test_support::TempFolder folder;
};

// Two meshes: a quad and a triangle.
const std::string kTwoMeshes =
    "o quad\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n"
    "o tri\nv 3 0 0\nv 4 0 0\nv 3 1 0\nf 5 6 7\n";

TEST_F(ImportActionsTest, EveryActionIsOneUndoableStep) {
    // Runs before object 1's edit mesh is replaced by the last import, so the target is made from
    // the fixture's own mesh.
    expect_undoable(SetTargetFromEditMesh{{1}}, "Set Target from EditMesh");
    expect_undoable(ImportTargetMesh{{file("scan.obj", kTwoMeshes), 0}}, "Import Target Mesh");
    expect_undoable(ImportEditMesh{{file("retopo.obj", kTwoMeshes), 1}}, "Import EditMesh");
}

TEST_F(ImportActionsTest, ImportedTargetHoldsEveryMeshOfTheFile) {
    send(ImportTargetMesh{{file("scan.obj", kTwoMeshes), 1}});
    ASSERT_TRUE(object(1).target);
    // The quad counts as two triangles and the other mesh adds one.
    EXPECT_EQ(target_triangles(1), 3u);
    EXPECT_EQ(object(1).editmesh.source_mesh.face_count(), 1u);  // the edit mesh stays
}

TEST_F(ImportActionsTest, ImportedEditMeshKeepsSymmetrySettingsAndTarget) {
    // Set directly and outside the undo list, so the values found after the import can be told
    // from those a new edit mesh would bring.
    object(0).editmesh.symmetry.axis_enabled[1] = true;
    object(0).editmesh.settings.rt_subdiv_count.value = 2;
    const auto old_faces = object(0).editmesh.source_mesh.face_count();
    send(ImportEditMesh{{file("retopo.obj", kTwoMeshes), 0}});
    // An edit mesh keeps its quad whole, so the same file that gives a target three triangles
    // gives two faces here.
    EXPECT_EQ(object(0).editmesh.source_mesh.face_count(), 2u);
    EXPECT_TRUE(object(0).editmesh.symmetry.axis_enabled[1]);
    EXPECT_EQ(object(0).editmesh.settings.rt_subdiv_count.value, 2u);
    EXPECT_TRUE(object(0).target);
    ASSERT_TRUE(undo());
    EXPECT_EQ(object(0).editmesh.source_mesh.face_count(), old_faces);
}

TEST_F(ImportActionsTest, SetTargetFromAMeshWithoutFacesDoesNothing) {
    // Three vertices and no face: there is a mesh, but nothing that could become a target surface.
    object(1).editmesh.source_mesh = test_support::vertices_only(3);
    expect_no_change(SetTargetFromEditMesh{{1}}, "no faces");
    expect_no_change(SetTargetFromEditMesh{{9}}, "no object 9");
}

// Failures tell the user and leave the object and the undo list alone.
TEST_F(ImportActionsTest, FailuresAreReportedAndChangeNothing) {
    const auto missing = handle(folder / "missing.obj");
    // The last part of this path is \"..\", for which the message shows an empty name between the
    // quotes.
    const auto parent = handle(folder / "sub" / "..");
    // Readable, but with a single vertex and no face it holds no mesh to import.
    const auto empty = file("empty.obj", "v 0 0 0\n");
    struct Row {
        DocumentMessage message;
        std::string prefix;
    };
    // The first two rows combine a missing file with a missing object and expect the object to be
    // named, which fixes the order: the object is checked before the file is read. Where a prefix
    // ends in a colon and a space, the loader's own reason follows and is left open.
    const std::vector<Row> rows = {
        {ImportTargetMesh{{missing, 5}}, "Could not import target mesh: the selected object no longer exists"},
        {ImportEditMesh{{missing, 5}}, "Could not import edit mesh: the selected object no longer exists"},
        {ImportTargetMesh{{missing, 0}}, "Could not import target mesh from 'missing.obj': "},
        {ImportEditMesh{{missing, 0}}, "Could not import edit mesh from 'missing.obj': "},
        {ImportTargetMesh{{parent, 0}}, "Could not import target mesh from '': "},
        {ImportEditMesh{{empty, 0}}, "Could not import edit mesh from 'empty.obj': "},
    };
    for (const auto& row : rows) {
        expect_no_change(row.message, row.prefix);
        ASSERT_FALSE(notices().empty());
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(notices().back().rfind(row.prefix, 0), 0u) << notices().back();
    }
}

// The failures read in the UI language, the file's name and the loader's
// reason inside the translated sentence.
TEST_F(ImportActionsTest, FailuresReadInTheUiLanguage) {
    // Has to be in place before the messages are sent, because the notices are worded while they
    // are handled.
    state->controller.translate = test_support::catalog_translate("ja");
    const auto missing = handle(folder / "missing.obj");
    const auto empty = file("empty.obj", "v 0 0 0\n");
    struct Row {
        DocumentMessage message;
        std::string prefix;
    };
    // In these sentences the file name comes first, while in English it comes near the end. The
    // name must therefore be filled into the translated sentence, not appended to it.
    const std::vector<Row> rows = {
        {ImportTargetMesh{{missing, 5}}, "ターゲットメッシュをインポートできませんでした: 選択したオブジェクトはもう存在しません"},
        {ImportEditMesh{{missing, 5}}, "編集メッシュをインポートできませんでした: 選択したオブジェクトはもう存在しません"},
        {ImportTargetMesh{{missing, 0}}, "'missing.obj' からターゲットメッシュをインポートできませんでした: "},
        {ImportEditMesh{{empty, 0}}, "'empty.obj' から編集メッシュをインポートできませんでした: "},
    };
    for (const auto& row : rows) {
        expect_no_change(row.message, row.prefix);
        ASSERT_FALSE(notices().empty());
        EXPECT_EQ(notices().back().rfind(row.prefix, 0), 0u) << notices().back();
    }
}

// A refused file keeps its short text; why it was refused is the
// notification's detail line.
TEST_F(ImportActionsTest, RefusedFilesTellWhyInTheDetailLine) {
    // The capitals are the point: the STL keyword is matched by case, so \"SOLID\" does not count
    // as \"solid\".
    const auto part = file("part.stl", "SOLID part\nfacet normal 0 0 1\n");
    for (const DocumentMessage& message :
         {DocumentMessage(ImportTargetMesh{{part, 0}}), DocumentMessage(ImportEditMesh{{part, 0}})}) {
        expect_no_change(message, "refused STL");
        const auto listed = state->notifications.snapshot();
        ASSERT_FALSE(listed.empty());
        // The words between these two fragments differ for target and edit mesh, so they are left
        // out and one check serves both messages.
        EXPECT_TRUE(listed.back().text.starts_with("Could not import ")) << listed.back().text;
        EXPECT_NE(listed.back().text.find(" from 'part.stl': "), std::string::npos) << listed.back().text;
        EXPECT_EQ(listed.back().detail, "the first line does not begin with the word \"solid\"");
    }
}

TEST_F(ImportActionsTest, WithoutUndoTheActionsAreRefused) {
    // The same three messages that succeed in the first test, so a refusal here can come only from
    // the missing undo.
    expect_refused(SetTargetFromEditMesh{{1}}, "Set Target from EditMesh");
    expect_refused(ImportTargetMesh{{file("scan.obj", kTwoMeshes), 0}}, "Import Target Mesh");
    expect_refused(ImportEditMesh{{file("retopo.obj", kTwoMeshes), 1}}, "Import EditMesh");
}

// A box from (20, 20, 20) to (30, 30, 30), in OBJ: six quads (the cage),
// or each side cut into four quads (the target).
std::string box_obj(bool cut) {
    std::string text;
    // OBJ counts vertices from 1 across the whole file, so this runs on from quad to quad.
    std::uint32_t next = 1;
    // Writes one vertex and returns its number for the face line. Quads do not share vertices: the
    // plain box has 24 of them and the cut one 96.
    const auto v = [&](float x, float y, float z) {
        text += "v " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\n";
        return next++;
    };
    const int steps = cut ? 2 : 1;
    for (int axis = 0; axis < 3; ++axis) {
        for (const float side : {20.0f, 30.0f}) {
            for (int i = 0; i < steps; ++i)
                for (int j = 0; j < steps; ++j) {
                    std::uint32_t corners[4];
                    // Offsets that walk round a cell's corners: (0, 0), (1, 0), (1, 1), (0, 1).
                    const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
                    for (int k = 0; k < 4; ++k) {
                        float p[3];
                        p[axis] = side;
                        // The two axes other than the fixed one, found by wrapping round. With two
                        // steps, i + du is 0, 1 or 2 and gives 20, 25 or 30; with one step it
                        // gives 20 or 30.
                        p[(axis + 1) % 3] = 20.0f + 10.0f * static_cast<float>(i + du[k]) / static_cast<float>(steps);
                        p[(axis + 2) % 3] = 20.0f + 10.0f * static_cast<float>(j + dv[k]) / static_cast<float>(steps);
                        corners[k] = v(p[0], p[1], p[2]);
                    }
                    text += "f " + std::to_string(corners[0]) + " " + std::to_string(corners[1]) + " " +
                            std::to_string(corners[2]) + " " + std::to_string(corners[3]) + "\n";
                }
        }
    }
    return text;
}

struct Bounds {
    // Starts inside out, so the first point added becomes both corners. If no point is added the
    // box stays inverted.
    base::Vec3 low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
    void add(base::Vec3 p) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
};

// Both halves of one object share one space, whichever the import dialog
// (with Normalize Scale, its default) brought in first; undoing the second
// keeps the object's frame for the next try.
TEST_F(ImportActionsTest, TheSecondHalfLandsWhereTheFirstDid) {
    const auto cage = file("cage.obj", box_obj(false));
    const auto scan = file("scan.obj", box_obj(true));
    for (const bool edit_mesh_first : {true, false}) {
        SCOPED_TRACE(edit_mesh_first ? "edit mesh, then target" : "target, then edit mesh");
        auto options = formatio::ImportOptions::defaults();
        // Decides which half the dialog's import creates; the other half comes in through a
        // message below.
        options.as_edit_mesh.value = edit_mesh_first;
        auto entry = formatio::load_pending_import(*(edit_mesh_first ? cage : scan)->path(), options, {});
        ASSERT_TRUE(entry);
        auto built = formatio::build_import(std::move(*entry));
        ASSERT_TRUE(built);
        ASSERT_EQ(built->objects.size(), 1u);
        // The new object is appended, so the count before adding is its index. This relies on the
        // import having built exactly one object, as asserted above.
        const std::size_t index = state->model.objects.size();
        formatio::add_imported_objects(state->model, std::move(built->objects));
        const auto second = [&] {
            if (edit_mesh_first) {
                send(ImportTargetMesh{{scan, index}});
            } else {
                send(ImportEditMesh{{cage, index}});
            }
        };
        // Imported, undone and imported again, so the positions compared below come from the
        // second try.
        second();
        ASSERT_TRUE(undo());
        second();
        const document::Object& o = object(index);
        ASSERT_TRUE(o.target);
        Bounds edit, target;
        for (const auto& p : o.editmesh.source_mesh.vdata.positions) edit.add(p);
        for (const auto& piece : *o.target->pieces())
            for (const auto& p : piece.positions.span()) target.add(p);
        // The file's box is 10 wide, so a width of 1 shows that the first import's scaling reached
        // the edit mesh in both orders.
        EXPECT_NEAR(edit.high.x - edit.low.x, 1.0f, 1e-5f);  // normalised
        // One percent of the width. A second half left in file coordinates would lie between 20
        // and 30, far outside this.
        const float tolerance = 0.01f * (edit.high.x - edit.low.x);
        // Matching both corners settles position and size together.
        for (const auto& [a, b] : {std::pair{edit.low, target.low}, std::pair{edit.high, target.high}}) {
            EXPECT_NEAR(a.x, b.x, tolerance);
            EXPECT_NEAR(a.y, b.y, tolerance);
            EXPECT_NEAR(a.z, b.z, tolerance);
        }
    }
}

// A frame no import could have made (a document may hold anything) is
// passed over: the file's coordinates are taken as they are.
TEST_F(ImportActionsTest, AnUnusableFrameLeavesTheFileAsItIs) {
    for (const float extent :
         {0.0f, -2.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(extent);
        // The centre is away from the origin, so even a shift without any scaling would show in
        // the bounds. The frame is set in each pass, so no pass depends on what the last import
        // left.
        object(1).import_frame = document::ImportFrame{{1.0f, 1.0f, 1.0f}, extent};
        send(ImportTargetMesh{{file("scan.obj", kTwoMeshes), 1}});
        ASSERT_TRUE(object(1).target);
        Bounds target;
        for (const auto& piece : *object(1).target->pieces())
            for (const auto& p : piece.positions.span()) target.add(p);
        // Compared exactly, since the coordinates must come through without arithmetic. The quad
        // supplies the low corner and the triangle's vertex at x = 4 the far end.
        EXPECT_EQ(target.low, (base::Vec3{0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(target.high, (base::Vec3{4.0f, 1.0f, 0.0f}));
    }
}

}  // namespace
}  // namespace tv::actions::test
