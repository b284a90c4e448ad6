/*
 * Sends texture set requests to the action layer and checks the stored values, the notices and the
 * undo history. A request is first brought into range, then compared with what is stored: a real
 * change becomes one named undo step, a repeat or an unknown index records nothing, and a change
 * whose step cannot be recorded is refused. Most tests send messages through the dispatcher, while
 * a few call handle_action directly to see a state the dispatcher would alter or to take undo
 * away. They share the fixture's starting document, three texture sets and two objects.
 */
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "document/files/document_read.h"
#include "object_action_fixture.h"
#include "support/catalog_translate.h"

namespace tv::actions::test {
namespace {

class TextureSetActionsTest : public ObjectActionFixture {
protected:
    // The reference points into the vector, so a request that adds or removes a set can invalidate
    // it. The tests call set(i) again after such a request instead of keeping the reference.
    document::TextureSet& set(std::size_t i) { return state->model.texture_sets[i]; }
    std::optional<std::uint64_t> assigned(std::size_t i) { return object(i).texture_set_index; }
};

TEST_F(TextureSetActionsTest, EveryActionIsOneUndoableStep) {
    set(1).baked_udims.push_back({});
    // The rows run in order on one document. Set 1 was given a tile above because clearing a set
    // that has none records nothing, and the Clear Baked Tiles row would then have no step to
    // find.
    const std::vector<std::pair<DocumentMessage, std::string>> rows = {
        {CreateTextureSet{"Skin", {2048, 512}}, "Create Texture Set"},
        {DuplicateTextureSet{{1}}, "Duplicate Texture Set"},
        {RenameTextureSet{"Cloth", 0}, "Rename Texture Set"},
        {ClearBakedTiles{{1}}, "Clear Baked Tiles"},
        {AssignTextureSetToObject{2, 0}, "Assign Texture Set to Object"},
        {ChangeTexturePadding{0, 8}, "Change Texture Padding"},
        {ChangePackingSettings{0, {1, 1, 1, 3, 0}}, "Change Packing Settings"},
        {ChangeTextureResolution{0, 512, 256}, "Change Texture Resolution"},
        {ClearObjectTextureSet{{1}}, "Clear Object Texture Set"},
        {RemoveTextureSet{{0}}, "Remove Texture Set"},
    };
    for (const auto& [message, step] : rows) expect_undoable(message, step);
}

TEST_F(TextureSetActionsTest, CreateAndDuplicateAppendNewSets) {
    set(1).baked_udims.push_back({.tile = {1, 0}});
    send(CreateTextureSet{"Huge", {16384, 16384}});
    EXPECT_EQ(set(3).name, "Huge");
    // Both sides are cut from 16384 to 8192, and the set is still created: the notice reports the
    // cut, not a refusal.
    EXPECT_EQ(set(3).resolution, (std::array<std::int32_t, 2>{8192, 8192}));
    EXPECT_EQ(notices(), std::vector<std::string>{"Resolution exceeds the maximum supported size of 8K (8192x8192)."});
    send(CreateTextureSet{"Tiny", {0, -3}});
    EXPECT_EQ(set(4).resolution, (std::array<std::int32_t, 2>{1, 1}));
    // Removing "Tiny" frees index 4, so the duplicate made next lands there.
    state->model.texture_sets.pop_back();
    send(DuplicateTextureSet{{1}});
    EXPECT_EQ(set(4).name, "B Copy");
    EXPECT_EQ(set(4).baked_udims, set(1).baked_udims);
    // The copy shares the tiles' contents but needs an id of its own, since copies of the maps are
    // looked up by id.
    EXPECT_NE(set(4).id.value(), set(1).id.value());
}

TEST_F(TextureSetActionsTest, RemovingASetRenumbersTheAssignments) {
    // A third object gives one assignment below the removed set, one on it and one above it.
    // Removing set 1 keeps 0, clears 1 and turns 2 into 1, so the last object still points at "C".
    state->model.objects.emplace_back();
    object(0).texture_set_index = 0;
    object(1).texture_set_index = 1;
    object(2).texture_set_index = 2;
    for (auto& o : state->model.objects) o.changes.preview_stale = false;
    send(RemoveTextureSet{{1}});
    EXPECT_EQ(assigned(0), std::optional<std::uint64_t>(0));
    EXPECT_EQ(assigned(1), std::nullopt);
    EXPECT_EQ(assigned(2), std::optional<std::uint64_t>(1));
    EXPECT_EQ(state->model.texture_sets.size(), 2u);
    EXPECT_EQ(set(1).name, "C");
}

// Copies of the maps (the viewport's textures) go by the set's id and maps
// revision: clearing the tiles in place raises the revision.
TEST_F(TextureSetActionsTest, ClearingTheTilesRaisesTheMapsRevision) {
    set(1).baked_udims.push_back({.tile = {1, 0}});
    const std::uint64_t id = set(1).id.value(), revision = set(1).maps_revision;
    send(ClearBakedTiles{{1}});
    EXPECT_TRUE(set(1).baked_udims.empty());
    // The id stays the same, so a copy looked up by id alone would look current after the tiles
    // are gone. The changed revision is what tells it apart.
    EXPECT_EQ(set(1).id.value(), id);
    EXPECT_NE(set(1).maps_revision, revision);
}

TEST_F(TextureSetActionsTest, ResolutionIsClampedAndLargeValuesAreReported) {
    const std::string limit = "Resolution exceeds the maximum supported size of 8K (8192x8192).";
    struct Row {
        std::int32_t width, height;
        std::array<std::int32_t, 2> stored;
        bool reported;
    };
    // Each side is clamped on its own: 16384x512 becomes 8192x512. Values below 1 rise to 1
    // without a notice, so only the upper limit is reported.
    for (const Row& row :
         {Row{16384, 512, {8192, 512}, true}, Row{0, -5, {1, 1}, false}, Row{4096, 9000, {4096, 8192}, true}}) {
        // Asking for expired notices with a time one hour ahead empties the list, so notices()
        // below holds what this row caused and nothing from the row before.
        state->notifications.take_expired(base::NotificationClock::now() + std::chrono::hours(1));
        send(ChangeTextureResolution{0, row.width, row.height});
        EXPECT_EQ(set(0).resolution, row.stored) << row.width << "x" << row.height;
        EXPECT_EQ(notices() == std::vector<std::string>{limit}, row.reported) << row.width;
    }
    // The same pair again: reported, nothing recorded.
    const std::size_t steps = undo_count();
    // The last row left 4096x8192 stored. This request differs from that as asked but equals it
    // once clamped, so the comparison has to come after the clamp.
    send(ChangeTextureResolution{0, 4096, 9000});
    EXPECT_EQ(undo_count(), steps);
}

// The padding stays in the inspector's range: a bake pads one texel ring per
// step, so a huge value would keep it busy for hours.
TEST_F(TextureSetActionsTest, PaddingIsClampedToItsRange) {
    const std::pair<std::int32_t, std::uint32_t> rows[] = {{2147483647, document::kMaxTexturePadding},
                                                           {33, document::kMaxTexturePadding},
                                                           {32, 32},
                                                           {-7, 0},
                                                           {5, 5}};
    // The lower bound has to be applied while the value is still signed: -7 turned into an
    // unsigned number first would be 4294967289 and end at the maximum instead of 0.
    for (const auto& [asked, stored] : rows) {
        send(ChangeTexturePadding{0, asked});
        EXPECT_EQ(set(0).padding, stored) << asked;
    }
}

// A byte past the last variant of an enumeration is refused with a notice:
// stored, it would make the document fail to save.
TEST_F(TextureSetActionsTest, OutOfRangeEnumerationBytesAreRefused) {
    const auto before = saved_bytes();
    const std::vector<std::string> refused = {
        "The change was refused: it asks for a setting value that does not exist."};
    // Each value is the first one past its enumeration's end. The message index printed on failure
    // tells the two rows apart.
    for (const DocumentMessage& message : {DocumentMessage(SetTextureSetMultiObjectMode{0, 2}),
                                           DocumentMessage(SetSceneFormat{static_cast<document::SceneFormat>(3)})}) {
        state->notifications.take_expired(base::NotificationClock::now() + std::chrono::hours(1));
        send(message);
        EXPECT_EQ(notices(), refused) << message.index();
    }
    EXPECT_EQ(set(0).multi_object_mode, document::MultiObjectMode::SingleObject);
    EXPECT_EQ(state->model.export_configuration.scene_format.value, document::SceneFormat::WavefrontObj);
    EXPECT_EQ(saved_bytes(), before);
    // The next lower value is accepted, so the refusal above depends on the value and not on the
    // kind of message.
    send(SetTextureSetMultiObjectMode{0, 1});
    EXPECT_EQ(set(0).multi_object_mode, document::MultiObjectMode::TextureSetGroup);
}

// The multi-object mode and the export's scene format are document
// settings: each change is one step.
TEST_F(TextureSetActionsTest, ModeAndSceneFormatChangesAreSteps) {
    expect_undoable(SetTextureSetMultiObjectMode{0, 1}, "Change Multi-Object Mode");
    expect_undoable(SetSceneFormat{document::SceneFormat::Gltf}, "Change Scene Format");
    const std::size_t steps = undo_count();
    // These repeats count as no change because expect_undoable leaves its change applied. If it
    // left the document undone, both would record steps.
    send(SetSceneFormat{document::SceneFormat::Gltf});
    send(SetTextureSetMultiObjectMode{0, 1});
    EXPECT_EQ(undo_count(), steps);
}

// Names arrive as bytes; documents hold UTF-8 text. Bytes that are not
// UTF-8 are stored as U+FFFD, so the document still reads back.
TEST_F(TextureSetActionsTest, NamesThatAreNotUtf8AreStoredAsUtf8) {
    const std::string bad = "A\xff\xfe";
    // Each bad byte is replaced on its own: the two bytes after "A" become two U+FFFD characters
    // of three bytes each, so the name grows from 3 to 7 bytes.
    const std::string stored = "A\xef\xbf\xbd\xef\xbf\xbd";
    send(RenameTextureSet{bad, 0});
    send(CreateTextureSet{bad, {64, 64}});
    send(SetObjectName{bad, 1});
    EXPECT_EQ(set(0).name, stored);
    EXPECT_EQ(set(3).name, stored);
    EXPECT_EQ(object(1).name, stored);
    EXPECT_TRUE(document::decode_document(saved_bytes()).has_value());
}

// Requests that would change nothing record nothing.
TEST_F(TextureSetActionsTest, RequestsThatChangeNothingRecordNothing) {
    // Index 9 is past the end of the sets, and the other rows repeat a value the fixture already
    // holds. Both kinds must return before a step is recorded.
    expect_no_change(DuplicateTextureSet{{9}}, "duplicate 9");
    expect_no_change(RemoveTextureSet{{9}}, "remove 9");
    expect_no_change(RenameTextureSet{"A", 0}, "same name");
    expect_no_change(RenameTextureSet{"X", 9}, "rename 9");
    expect_no_change(ClearBakedTiles{{0}}, "no tiles");
    expect_no_change(AssignTextureSetToObject{0, 0}, "already assigned");
    expect_no_change(AssignTextureSetToObject{9, 0}, "set 9");
    expect_no_change(ChangeTexturePadding{0, 1}, "same padding");
    expect_no_change(ChangePackingSettings{0, {0, 0, 0, 1, 1}}, "same packing");
    expect_no_change(ChangeTextureResolution{9, 64, 64}, "resolution of 9");
    // The fixture's second object has a set assigned, so the assignment is removed by hand first.
    // Otherwise the request would be a real change.
    object(1).texture_set_index.reset();
    expect_no_change(ClearObjectTextureSet{{1}}, "nothing assigned");
}

TEST_F(TextureSetActionsTest, AssignmentsMarkThePreview) {
    // Called directly: the dispatcher's update pass would consume the mark.
    object(0).changes.preview_stale = false;
    // The mark was cleared just before, so finding it set afterwards can only come from this
    // action.
    internal::ActionContext ctx{*state, nullptr};
    internal::handle_action(ctx, AssignTextureSetToObject{2, 0});
    EXPECT_EQ(assigned(0), std::optional<std::uint64_t>(2));
    EXPECT_TRUE(object(0).changes.preview_stale);
}

// Every request here would change something, because a request without effect is dropped before
// undo matters and would give no refusal. That is why set 0 gets a tile and the packing values
// differ from the stored ones.
TEST_F(TextureSetActionsTest, WithoutUndoTheActionsAreRefused) {
    set(0).baked_udims.push_back({});
    expect_refused(CreateTextureSet{"Skin", {64, 64}}, "Create Texture Set");
    expect_refused(DuplicateTextureSet{{0}}, "Duplicate Texture Set");
    expect_refused(RemoveTextureSet{{0}}, "Remove Texture Set");
    expect_refused(RenameTextureSet{"Cloth", 0}, "Rename Texture Set");
    expect_refused(ClearBakedTiles{{0}}, "Clear Baked Tiles");
    expect_refused(AssignTextureSetToObject{2, 0}, "Assign Texture Set to Object");
    expect_refused(ChangeTexturePadding{0, 4}, "Change Texture Padding");
    expect_refused(ChangePackingSettings{0, {1, 0, 0, 0, 0}}, "Change Packing Settings");
    expect_refused(ChangeTextureResolution{0, 64, 64}, "Change Texture Resolution");
    expect_refused(ClearObjectTextureSet{{0}}, "Clear Object Texture Set");
}

// The refusals read in the UI language; a step keeps the name the history
// shows.
TEST_F(TextureSetActionsTest, RefusalsReadInTheUiLanguage) {
    state->controller.translate = test_support::catalog_translate("ja");
    send(CreateTextureSet{"Huge", {16384, 16384}});
    EXPECT_EQ(notices().back(), "解像度が対応する最大サイズ 8K（8192x8192）を超えています。");
    // The third member is passed as null here. The earlier direct call leaves it out and its
    // action is carried out, while this one is refused because no step can be recorded.
    internal::ActionContext ctx{*state, nullptr, nullptr};
    internal::handle_action(ctx, ChangeTexturePadding{0, 4});
    EXPECT_EQ(notices().back(), "元に戻す操作を記録できなかったため、Change Texture Padding は実行されませんでした。");
}

}  // namespace
}  // namespace tv::actions::test
