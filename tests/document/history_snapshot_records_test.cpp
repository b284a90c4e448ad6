// The snapshot-only records (guides, scene summary): decoding in the strict
// snapshot mode, and the scene and guide steps of the recorders.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/record.h"
#include "document/history/history.h"
#include "document/history/internal/snapshot_records.h"
#include "document/history/recorders.h"
#include "document/history/snapshot_file.h"
#include "document/model.h"
#include "history_test_support.h"

namespace tv::document {
namespace {

using test_support::entry_folders;

// Neither fixture adds anything. They only give each recorder its own suite name, while the
// `store` that the test bodies use is inherited from StoreTest.
class SceneRecorderTest : public test_support::StoreTest {};
class EditMeshRecorderTest : public test_support::StoreTest {};

using Bytes = std::vector<std::uint8_t>;

// "sym": an array-form default Symmetry, written by the codec itself.
Bytes symmetry_bytes() { return *codec::encode_to_vector<codec::Record<editmesh::Symmetry>>(default_symmetry()); }

// Joins byte pieces in order, so a table row can splice the codec's own symmetry bytes between
// hand-written ones.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Folds success and failure into one string, so a table row needs a single expected text. A decode
// that succeeds gives "ok" and the decoded value is dropped.
template <class Rec>
std::string decode_text(const Bytes& bytes) {
    // Turning the scalar form off is what makes the mode strict: a struct must then arrive as an
    // array, map or bin, and a bare number in its place is an error.
    auto r = codec::decode<codec::Record<Rec>>(bytes, {.scalar_form_allowed = false});
    return r ? std::string("ok") : codec::message(r.error());
}

// One table row. The scene summary test reads an empty `expected` as "must fail, wording not
// checked"; the guide test compares the text in each row literally.
struct DecodeCase {
    const char* name;
    Bytes input;
    std::string expected;  // "ok" or the error's text
};

TEST(SnapshotRecordsTest, SceneSummaryDecoding) {
    const Bytes sym = symmetry_bytes();
    // The inputs are MessagePack: 0x9n opens an array of n, 0x8n a map of n, 0xan a string of n
    // bytes, 0xc4 a bin with a one-byte length, and 0xc0, 0xc2 and 0xc3 are nil, false and true.
    // So 93 c0 90 90 is a record of three fields: nil and two empty lists. A bin counts as a
    // sequence of integers, which is why c4 01 05 fails on its first field with integer 5.
    const DecodeCase cases[] = {
        {"nil and two empty lists", {0x93, 0xc0, 0x90, 0x90}, "ok"},
        {"two elements", {0x92, 0xc0, 0x90}, "invalid length 2, expected struct SceneRecorderData with 3 elements"},
        {"four elements", {0x94, 0xc0, 0x90, 0x90, 0x00}, ""},  // LengthMismatch: text is the codec's own
        {"map without texture_sets", cat({{0x81, 0xa7}, Bytes{'o', 'b', 'j', 'e', 'c', 't', 's'}, {0x90}}),
         "missing field `texture_sets`"},
        {"integer keys", {0x83, 0x00, 0x01, 0x01, 0x90, 0x02, 0x90}, "ok"},
        {"whole snapshot as a byte", {0xc4, 0x01, 0x05}, "invalid type: integer `5`, expected option"},
        {"empty bin", {0xc4, 0x00}, "invalid length 0, expected struct SceneRecorderData with 3 elements"},
        {"objects as a map", {0x93, 0xc0, 0x80, 0x90}, "invalid type: map, expected a sequence"},
        {"object without its symmetry",
         {0x93, 0xc0, 0x91, 0x94, 0xa1, 'A', 0xc2, 0xc3, 0xc0, 0x90},
         "invalid length 4, expected struct SceneRecorderObjectData with 5 elements"},
        {"object with nil texture set", cat({{0x93, 0xc0, 0x91, 0x95, 0xa1, 'A', 0xc2, 0xc3, 0xc0}, sym, {0x90}}),
         "ok"},
        {"texture set cut after the rect",
         {0x93, 0xc0, 0x90, 0x91, 0x92, 0xa1, 'T', 0x92, 0x92, 0x00, 0x00, 0x92, 0x01, 0x01},
         "invalid length 3, expected struct SceneRecorderTextureSetData with 5 elements"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = decode_text<SceneRecorderData>(c.input);
        // Only the failure itself is required here, so a change of the codec's own wording does
        // not break this test.
        if (c.expected.empty()) {
            EXPECT_NE(text, "ok");
        } else {
            EXPECT_EQ(text, c.expected);
        }
    }
}

TEST(SnapshotRecordsTest, GuideDecoding) {
    // Count the leading 0x91 bytes to see the depth: record, guide list, guide, point list, point.
    // After five of them comes the position itself, so the two-float row fails at the innermost
    // level, while 91 91 90 already stops at a guide with no fields.
    const DecodeCase cases[] = {
        {"map with an empty list", {0x81, 0xa6, 'g', 'u', 'i', 'd', 'e', 's', 0x90}, "ok"},
        {"array with an empty list", {0x91, 0x90}, "ok"},
        {"empty map", {0x80}, "missing field `guides`"},
        {"only an unknown integer key", {0x81, 0x01, 0x90}, "missing field `guides`"},
        {"empty guide", {0x91, 0x91, 0x90}, "invalid length 0, expected struct Guide with 1 element"},
        {"two-float position",
         {0x91, 0x91, 0x91, 0x91, 0x91, 0x92, 0xca, 0, 0, 0, 0, 0xca, 0, 0, 0, 0},
         "invalid length 2, expected a sequence of 3 f32 values"},
        {"integer position", {0x91, 0x91, 0x91, 0x91, 0x91, 0x93, 0x01, 0x02, 0x03}, "ok"},
        {"empty bin for the record", {0xc4, 0x00}, "invalid length 0, expected struct InferenceGuides with 1 element"},
        {"bare number position in strict mode",
         {0x91, 0x91, 0x91, 0x91, 0x91, 0x05},
         "invalid type: integer `5`, expected a sequence of 3 f32 values"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_text<InferenceGuides>(c.input), c.expected);
    }
    // Decoded with the default options this time. A position may also come as a bin, each byte
    // becoming one float; this bin holds four bytes and the decode still succeeds, with 1, 2 and 3
    // taken as the position.
    auto point = codec::decode<codec::Record<GuidePoint>>(Bytes{0x91, 0xc4, 0x04, 1, 2, 3, 4});
    ASSERT_TRUE(point.has_value());
    EXPECT_EQ(point->position, (Vec3{1.0f, 2.0f, 3.0f}));
}

TEST(SnapshotRecordsTest, GuidesRoundTripInArrayForm) {
    // The second guide has no points, so the empty inner list has to survive the trip as well as
    // the fraction and the negative value.
    InferenceGuides g{.guides = {Guide{.points = {{.position = {1, 2, 3}}, {.position = {0.1f, -4, 5}}}}, Guide{}}};
    auto bytes = codec::encode_to_vector<codec::Record<InferenceGuides>>(g);
    ASSERT_TRUE(bytes.has_value());
    // 0x91 is the record as an array of its one field, and the 0x92 after it is the list of two
    // guides. A record written as a map would start with 0x81.
    EXPECT_EQ((*bytes)[0], 0x91);
    EXPECT_EQ((*bytes)[1], 0x92);
    auto back = codec::decode<codec::Record<InferenceGuides>>(*bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, g);
}

// ---------------------------------------------------------------------------
// [Scene and guide steps]

Model scene_model() {
    Model m;
    for (int k = 0; k < 3; ++k) {
        Object o;
        o.name = "Object " + std::to_string(k);
        m.objects.push_back(std::move(o));
    }
    // Two sets make 0 and 1 valid assignments. Only object 1 gets one; the undo test relies on
    // object 0 starting without any.
    m.texture_sets.resize(2);
    m.objects[1].texture_set_index = 0;
    m.active_object = 0;
    return m;
}

TEST_F(SceneRecorderTest, UndoRestoresSelectionNamesAndAssignments) {
    Model model = scene_model();
    History history;

    // The summary has to be taken before the edits below, because undo puts back whatever the
    // model held at this call.
    auto rec = SceneRecorder::store_or_discard(HistoryEntry("Select Object", store), model);
    ASSERT_NE(rec, nullptr);
    model.active_object.reset();
    model.objects[0].name = "Renamed";
    model.objects[0].texture_set_index = 1;
    model.objects[2].editmesh.symmetry.axis_enabled = {true, false, false};
    model.texture_sets[1].padding = 9;
    history.push(std::move(rec));
    // The flags are cleared after the edits and before the undo, so a flag found set afterwards
    // can only come from the undo itself. Object 0 goes from set 1 back to none and is marked;
    // object 1 keeps set 0 and is not.
    for (Object& o : model.objects) o.changes.preview_stale = false;

    ASSERT_TRUE(history.undo(model).has_value());
    EXPECT_EQ(model.active_object, std::optional<std::uint64_t>(0));
    EXPECT_EQ(model.objects[0].name, "Object 0");
    EXPECT_EQ(model.objects[0].texture_set_index, std::nullopt);
    EXPECT_TRUE(model.objects[0].changes.preview_stale);   // assignment changed
    EXPECT_FALSE(model.objects[1].changes.preview_stale);  // the same assignment
    EXPECT_EQ(model.objects[2].editmesh.symmetry, default_symmetry());
    EXPECT_EQ(model.texture_sets[1].padding, 1u);

    // Redo can bring back the edited state only because undo recorded it before overwriting the
    // model.
    ASSERT_TRUE(history.redo(model).has_value());
    EXPECT_EQ(model.active_object, std::nullopt);
    EXPECT_EQ(model.objects[0].name, "Renamed");
    EXPECT_EQ(model.texture_sets[1].padding, 9u);
}

TEST_F(SceneRecorderTest, ASummaryOfFewerObjectsChangesOnlyThose) {
    Model model = scene_model();
    History history;
    auto rec = SceneRecorder::store_or_discard(HistoryEntry("Rename", store), model);
    ASSERT_NE(rec, nullptr);
    Object extra;
    extra.name = "Extra";
    // Added after the summary was taken, so the summary knows three objects and the model has four
    // when undo runs. The fourth must be neither removed nor renamed.
    model.objects.push_back(std::move(extra));
    model.objects[0].name = "Changed";
    history.push(std::move(rec));
    ASSERT_TRUE(history.undo(model).has_value());
    EXPECT_EQ(model.objects[0].name, "Object 0");
    EXPECT_EQ(model.objects[3].name, "Extra");
}

TEST_F(SceneRecorderTest, AMalformedSummaryChangesNothing) {
    Model model = scene_model();
    HistoryEntry entry("Rename", store);
    // The snapshot is written by hand instead of by the recorder, so the folder that normally
    // comes with the first store must be made first.
    ASSERT_TRUE(create_history_entry_directory(entry).has_value());
    // Objects of 4 elements: the symmetry is missing.
    ASSERT_TRUE(write_snapshot(entry, "scene.bin", SnapshotForm::Plain, [](codec::Writer& w) -> codec::WriteStatus {
                    // The outer array is complete with its three fields: nil, one object and an
                    // empty list. Only the object is one element short, so the error lies inside a
                    // record whose start is well formed.
                    TV_CODEC_CHECK(w.array_header(3));
                    TV_CODEC_CHECK(w.nil());
                    TV_CODEC_CHECK(w.array_header(1));
                    TV_CODEC_CHECK(w.array_header(4));
                    TV_CODEC_CHECK(w.str("Other"));
                    TV_CODEC_CHECK(w.boolean(true));
                    TV_CODEC_CHECK(w.boolean(true));
                    TV_CODEC_CHECK(w.nil());
                    return w.array_header(0);
                }).has_value());
    History history;
    history.push(std::make_unique<SceneRecorder>(std::move(entry)));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(history.undo(model).has_value());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "History message error: FileCorrupted\n");
    // The name would be "Other" and the selection empty if fields were applied while the record
    // was still being decoded.
    EXPECT_EQ(model.objects[0].name, "Object 0");
    EXPECT_EQ(model.active_object, std::optional<std::uint64_t>(0));
    // The step stays, and only its folder is there.
    ASSERT_EQ(history.undo_steps().size(), 1u);
    EXPECT_EQ(entry_folders(*store), std::vector<std::string>{history.undo_steps().back()->history_entry()->id()});
}

TEST_F(EditMeshRecorderTest, UndoRestoresMeshAndGuidesAndRedoHoldsBoth) {
    Model model = scene_model();
    model.objects[2].inference_guides = {Guide{.points = {{.position = {1, 1, 1}}}}};
    // Asked 0 and sent 1 are the reverse of what undo must leave, so the checks below fail if undo
    // leaves either field alone.
    model.objects[2].inference.seam_request_asked = 0;
    model.objects[2].inference.seam_request_sent = 1;
    const auto generation = model.objects[2].inference.generation;
    History history;

    auto rec = std::make_unique<EditMeshRecorder>(HistoryEntry("Accept Guides", store));
    ASSERT_TRUE(rec->store_edit_mesh(model.objects, 2).has_value());
    ASSERT_TRUE(rec->store_inference_guides(model.objects, 2).has_value());
    // Index 7 with three objects is a success that stores nothing, so the call does not fail the
    // whole step.
    ASSERT_TRUE(rec->store_inference_guides(model.objects, 7).has_value());  // beyond: nothing
    model.objects[2].editmesh.build_points.push_back({5, 5, 5});
    model.objects[2].inference_guides.clear();
    history.push(std::move(rec));

    ASSERT_TRUE(history.undo(model).has_value());
    const Object& o = model.objects[2];
    EXPECT_TRUE(o.editmesh.build_points.empty());
    ASSERT_EQ(o.inference_guides.size(), 1u);
    EXPECT_EQ(o.inference_guides[0].points[0].position, (Vec3{1, 1, 1}));
    EXPECT_EQ(o.inference.generation, generation + 2);  // once for the mesh, once for the guides
    EXPECT_EQ(o.inference.seam_request_sent, 0);
    EXPECT_EQ(o.inference.seam_request_asked, 1);
    EXPECT_EQ(o.inference.result_changed, 1);

    const auto* redo = dynamic_cast<const EditMeshRecorder*>(history.redo_steps().back().get());
    ASSERT_NE(redo, nullptr);
    // The redo step covers the same objects as the undo step. Index 7 was never remembered, so it
    // does not turn up here.
    EXPECT_EQ(redo->stored_edit_meshes(), StoredSet{2});
    EXPECT_EQ(redo->stored_guides(), StoredSet{2});
    ASSERT_TRUE(history.redo(model).has_value());
    EXPECT_EQ(model.objects[2].editmesh.build_points.size(), 1u);
    EXPECT_TRUE(model.objects[2].inference_guides.empty());
}

}  // namespace
}  // namespace tv::document
