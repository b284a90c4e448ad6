// Random document messages through the real application state: every
// alternative of DocumentMessage with random payloads (ids past the end,
// NaN and infinite floats, bytes past the last variant), mixed with undo and
// redo through the state's history messages. After every step the model
// validates, saves and reads back to the same bytes; at the end of each
// episode undoing every step gives back the document's first bytes, and
// redoing them the bytes the episode ended with. Seeded: a failure names its
// seed, episode and step, and replays the same way.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "appstate/messages.h"
#include "document/files/document_read.h"
#include "document/validate.h"
#include "object_action_fixture.h"

namespace tv::actions::test {
namespace {

// The draws of one run: plain engine output, so a seed gives the same
// messages with any standard library.
class Draws {
public:
    explicit Draws(std::uint64_t seed) : engine_(seed) {}

    std::uint64_t below(std::uint64_t n) { return engine_() % n; }
    bool chance(std::uint64_t percent) { return below(100) < percent; }

    // Mostly a valid index (objects, texture sets, viewports), sometimes one
    // past the end or far beyond.
    std::uint64_t id() {
        switch (below(8)) {
            case 0: return std::numeric_limits<std::uint64_t>::max();
            case 1: return 3 + below(1000);
            default: return below(3);
        }
    }
    std::uint8_t byte() {
        return chance(70) ? static_cast<std::uint8_t>(below(6)) : static_cast<std::uint8_t>(below(256));
    }
    std::int32_t int32() {
        switch (below(6)) {
            case 0: return std::numeric_limits<std::int32_t>::max();
            case 1: return std::numeric_limits<std::int32_t>::min();
            case 2: return -static_cast<std::int32_t>(below(100));
            default: return static_cast<std::int32_t>(below(4096));
        }
    }
    float real() {
        switch (below(10)) {
            case 0: return std::numeric_limits<float>::quiet_NaN();
            case 1: return std::numeric_limits<float>::infinity();
            case 2: return -std::numeric_limits<float>::infinity();
            case 3: return 1e30f;
            default: return static_cast<float>(static_cast<double>(below(2001)) / 1000.0 - 1.0);
        }
    }
    float pixel() { return chance(10) ? real() : static_cast<float>(below(800)); }
    std::string text() {
        static const char* const kTexts[] = {"", " ", "Body", "  padded  ", "名前", "\xff\xfe", "a/b\\c"};
        return kTexts[below(std::size(kTexts))];
    }

private:
    std::mt19937_64 engine_;
};

// --- Payloads ------------------------------------------------------------------
// One overload per payload shape; an alternative takes the overload of its
// own type or of the payload shape it derives from.

void fill(EmptyPayload&, Draws&) {}
void fill(ObjectPayload& p, Draws& d) { p.object = d.id(); }
void fill(TextureSetPayload& p, Draws& d) { p.texture_set = d.id(); }
void fill(AllObjectsPayload& p, Draws& d) { p.all_objects = d.chance(50); }
void fill(BytePayload& p, Draws& d) { p.value = d.byte(); }
void fill(ObjectBytePayload& p, Draws& d) {
    p.object = d.id();
    p.value = d.byte();
}
void fill(ObjectFloatPayload& p, Draws& d) {
    p.object = d.id();
    p.value = d.real();
}
void fill(StageToolPayload& p, Draws& d) {
    p.stage = d.byte();
    p.tool = d.byte();
}
void fill(SelectionPayload& p, Draws& d) {
    p.object = d.id();
    p.element_kind = d.byte();
}
void fill(ExportPayload& p, Draws& d) {
    if (d.chance(50)) p.selection = std::make_shared<const std::vector<std::uint64_t>>(1, d.id());
    p.length = d.below(3);
}
void fill(ImportPayload& p, Draws& d) {
    if (d.chance(50)) p.options = formatio::ImportOptions::defaults();
}
void fill(FilePayload& p, Draws& d) {
    // A file that does not exist: the import fails and says so.
    if (d.chance(80)) {
        p.file = std::make_shared<const appstate::PersistentFile>(
            appstate::PersistentFile::file_system("/nonexistent/tavrilo-random/mesh.obj"));
    }
    p.object = d.id();
}

tools::PointerEvent pointer_event(Draws& d) {
    return {.x = d.pixel(),
            .y = d.pixel(),
            .button = d.byte(),
            .phase = static_cast<std::uint8_t>(d.below(5)),
            .pointer_kind = static_cast<std::uint8_t>(d.below(3)),
            .modifiers = static_cast<std::uint8_t>(d.below(8))};
}
ViewportEvent viewport_event(Draws& d) {
    switch (d.below(4)) {
        case 0: return pointer_event(d);
        case 1: return ViewportKeyPressed{{static_cast<std::uint32_t>(d.below(300)), d.byte(), d.chance(20)}};
        case 2: return ViewportScroll{static_cast<std::uint32_t>(d.below(2)), d.real(), d.real(), d.pixel(), d.pixel()};
        default: return ViewportKeyReleased{{static_cast<std::uint32_t>(d.below(300)), d.byte(), false}};
    }
}
PointerLocation location(Draws& d) {
    if (d.chance(20)) return std::nullopt;
    return PointerPosition{d.below(3), d.pixel(), d.pixel()};
}

void fill(ToolPointerInput& p, Draws& d) {
    p.viewport = d.below(3);
    p.event = pointer_event(d);
}
void fill(ToolEventInput& p, Draws& d) {
    p.event = {static_cast<std::uint32_t>(d.below(8)), {d.real(), d.real(), d.real(), d.real()}, d.below(4)};
    p.viewport = d.below(3);
}
void fill(ViewportPointerPressed& p, Draws& d) { p.viewport = d.below(3); }
void fill(ViewportCameraEvent& p, Draws& d) {
    p.event = viewport_event(d);
    p.viewport = d.below(3);
}
void fill(CameraEvent& p, Draws& d) { p.event = viewport_event(d); }
void fill(FocusAtPointer& p, Draws& d) { p.location = location(d); }
void fill(ToggleSoloAtPointer& p, Draws& d) { p.location = location(d); }
void fill(Share& p, Draws& d) {
    fill(static_cast<ExportPayload&>(p), d);
    p.word = d.below(3);
}
void fill(SetSceneFormat& p, Draws& d) { p.format = static_cast<document::SceneFormat>(d.below(5)); }
void fill(ImportSceneFile& p, Draws& d) {
    fill(static_cast<ImportPayload&>(p), d);
    if (d.chance(80)) p.path = std::make_shared<const std::string>("/nonexistent/tavrilo-random/scene.obj");
}
void fill(SetPendingImportOptions& p, Draws& d) {
    fill(static_cast<ImportPayload&>(p), d);
    p.word = d.below(4);
}
void fill(BeginToolPressInActiveStage& p, Draws& d) { p.tool = d.byte(); }
void fill(EndToolPressInActiveStage& p, Draws& d) { p.tool = d.byte(); }
void fill(ApplyAllPredictedSeams& p, Draws& d) {
    p.object = d.id();
    p.generation = d.below(3);
}
void fill(PackIslandTarget& p, Draws& d) {
    p.object = d.id();
    p.texture_set = d.id();
    p.value = static_cast<std::uint32_t>(d.below(1003));
    p.target_kind = d.byte();
}
void fill(HalfPackingArea& p, Draws& d) {
    p.texture_set = d.id();
    p.direction = d.byte();
}
void fill(UpdateSymmetry& p, Draws& d) {
    p.object = d.id();
    p.axis = d.byte();
    p.enabled = d.byte();
}
void fill(UpdateUvSymmetry& p, Draws& d) {
    p.object = d.id();
    p.axis = d.byte();
    p.policy = d.byte();
}
void fill(MergeObjects& p, Draws& d) {
    p.merged = d.id();
    p.kept = d.id();
}
void fill(SetObjectName& p, Draws& d) {
    p.name = d.text();
    p.object = d.id();
}
void fill(CreateTextureSet& p, Draws& d) {
    p.name = d.text();
    p.resolution = {d.int32(), d.int32()};
}
void fill(RenameTextureSet& p, Draws& d) {
    p.name = d.text();
    p.texture_set = d.id();
}
void fill(AssignTextureSetToObject& p, Draws& d) {
    p.texture_set = d.id();
    p.object = d.id();
}
void fill(SetTextureSetMultiObjectMode& p, Draws& d) {
    p.texture_set = d.id();
    p.mode = d.byte();
}
void fill(ChangeTexturePadding& p, Draws& d) {
    p.texture_set = d.id();
    p.padding = d.int32();
}
void fill(ChangePackingSettings& p, Draws& d) {
    p.texture_set = d.id();
    for (auto& b : p.settings) b = d.byte();
}
void fill(ChangeTextureResolution& p, Draws& d) {
    p.texture_set = d.id();
    p.width = d.int32();
    p.height = d.int32();
}
void fill(NoOp115& p, Draws& d) { p.word = d.below(4); }
void fill(ToggleStatistic& p, Draws& d) { p.mask = static_cast<std::uint16_t>(d.below(65536)); }

template <std::size_t I>
DocumentMessage make_alternative(Draws& d) {
    std::variant_alternative_t<I, DocumentMessagePayload> alternative{};
    fill(alternative, d);
    return DocumentMessage(std::move(alternative));
}

template <std::size_t... I>
DocumentMessage make_message(std::size_t index, Draws& d, std::index_sequence<I...>) {
    using Maker = DocumentMessage (*)(Draws&);
    static constexpr Maker kMakers[] = {&make_alternative<I>...};
    return kMakers[index](d);
}

DocumentMessage random_message(std::size_t index, Draws& d) {
    return make_message(index, d, std::make_index_sequence<kDocumentMessageCount>{});
}

// --- The run ---------------------------------------------------------------------

// Alternatives left out of the random runs: these write dbg_output/ in the
// working folder and read it back as a replacement document (covered by the
// developer action tests).
bool left_out(std::size_t index) {
    return index == message_index<WriteDebugSave>() || index == message_index<LoadDebugSave>() ||
           index == message_index<WriteUvIslandsDebugSvg>();
}

struct RunShape {
    std::uint64_t seed = 1;
    int episodes = 1;
    int steps = 1;
    // Alternatives drawn far more often than the others (none: all alike).
    std::vector<std::size_t> favoured;
};

class RandomMessagesTest : public ObjectActionFixture {
protected:
    // The document's bytes when `model` validates, saves and reads back to
    // the same bytes; a failure otherwise, naming `where`.
    std::vector<std::uint8_t> checked_bytes(const std::string& where) {
        auto valid = document::validate_model(state->model);
        EXPECT_TRUE(valid.has_value()) << where << ": " << (valid ? "" : valid.error().detail);
        codec::VectorSink sink;
        codec::Writer writer(sink, {.named_fields = true});
        const auto written = document::records::write_document_record(writer, state->model);
        EXPECT_TRUE(written.has_value()) << where << ": " << (written ? "" : codec::message(written.error()));
        if (!written || !writer.finish()) return {};
        std::vector<std::uint8_t> bytes = sink.take();
        auto back = document::decode_document(bytes);
        EXPECT_TRUE(back.has_value()) << where << ": " << (back ? "" : back.error().detail);
        if (!back) return bytes;
        codec::VectorSink again;
        codec::Writer rewriter(again, {.named_fields = true});
        EXPECT_TRUE(document::records::write_document_record(rewriter, *back).has_value() && rewriter.finish());
        EXPECT_EQ(again.bytes(), bytes) << where << ": read back differently";
        return bytes;
    }

    // The saved bytes with the viewport layout of the start: cameras and
    // view layouts are saved with the document but are no history steps.
    std::vector<std::uint8_t> bytes_without_view(document::ViewportLayout& start) {
        std::swap(state->model.viewport_layout, start);
        std::vector<std::uint8_t> bytes = saved_bytes();
        std::swap(state->model.viewport_layout, start);
        return bytes;
    }

    void history(appstate::HistoryMessage::Kind kind, std::uint64_t steps) {
        appstate::HistoryMessage message(kind, steps);
        state->handle_message(message);
    }

    std::size_t draw_index(Draws& d, const RunShape& shape) {
        if (!shape.favoured.empty() && d.chance(70)) return shape.favoured[d.below(shape.favoured.size())];
        for (;;) {
            const std::size_t index = d.below(kDocumentMessageCount);
            if (!left_out(index)) return index;
        }
    }

    void run(const RunShape& shape) {
        Draws d(shape.seed);
        checked_bytes("start");
        document::ViewportLayout view = state->model.viewport_layout;
        const std::vector<std::uint8_t> first = bytes_without_view(view);
        for (int episode = 0; episode < shape.episodes; ++episode) {
            history(appstate::HistoryMessage::Kind::Clear, 1);
            std::string trace;
            for (int step = 0; step < shape.steps; ++step) {
                const std::string where = fmt::format("seed {} episode {} step {}", shape.seed, episode, step);
                const std::uint64_t roll = d.below(100);
                std::string what;
                if (roll < 8) {
                    what = "undo";
                    history(appstate::HistoryMessage::Kind::Undo, 1 + d.below(3));
                } else if (roll < 12) {
                    what = "redo";
                    history(appstate::HistoryMessage::Kind::Redo, 1 + d.below(3));
                } else {
                    const std::size_t index = draw_index(d, shape);
                    what = fmt::format("Discriminant({})", index);
                    const std::vector<std::uint8_t> before = bytes_without_view(view);
                    const std::size_t steps_before = undo_count();
                    ::testing::internal::CaptureStderr();
                    handle_document_message(*state, random_message(index, d), nullptr);
                    (void)::testing::internal::GetCapturedStderr();
                    // A Share leaves its private folder to the frame update,
                    // which would hand it on; dropped, it is removed.
                    state->pending_file_share.reset();
                    // A change is a step, or the open change of a drag
                    // that becomes one when it ends.
                    if (undo_count() == steps_before && !state->history.has_open_change()) {
                        EXPECT_EQ(bytes_without_view(view), before) << where << ": " << what << " changed the "
                                                                    << "document without a step";
                    }
                }
                checked_bytes(where + " after " + what);
                trace +=
                    fmt::format("{}:{}[{}{}] ", step, what, undo_count(), state->history.has_open_change() ? "o" : "");
                if (::testing::Test::HasFailure()) return;
            }
            const std::string where = fmt::format("seed {} episode {}", shape.seed, episode);
            // A drag still open ends as a step of its own, as an undo would
            // end it.
            state->history.finish_open_change();
            const std::vector<std::uint8_t> last = bytes_without_view(view);
            const std::size_t steps = undo_count();
            history(appstate::HistoryMessage::Kind::Undo, steps);
            EXPECT_EQ(undo_count(), 0u) << where << ", left: " << last_step();
            checked_bytes(where + " undone");
            EXPECT_EQ(bytes_without_view(view), first) << where << ": undoing every step, " << trace;
            history(appstate::HistoryMessage::Kind::Redo, steps);
            checked_bytes(where + " redone");
            EXPECT_EQ(bytes_without_view(view), last) << where << ": redoing every step, " << trace;
            history(appstate::HistoryMessage::Kind::Undo, steps);
            if (::testing::Test::HasFailure()) return;
        }
    }
};

TEST_F(RandomMessagesTest, EveryAlternativeKeepsTheDocumentWholeAndUndoable) {
    for (std::uint64_t seed : {11, 12}) {
        SCOPED_TRACE(seed);
        run({.seed = seed, .episodes = 25, .steps = 40});
        if (HasFailure()) return;
    }
}

// Cage-offset drags interrupted by undo, redo, object removal, other edits
// and new drags: each ends as one step of its own, so undoing every step
// still gives back the start.
TEST_F(RandomMessagesTest, InterruptedCageOffsetDragsStayUndoable) {
    const std::vector<std::size_t> drags = {
        message_index<BeginCageOffsetDrag>(),  message_index<UpdateCageOffsetDrag>(),
        message_index<UpdateCageOffsetDrag>(), message_index<SetCageOffset>(),
        message_index<RemoveObject>(),         message_index<SetAllCageOffsets>(),
        message_index<SelectObject>(),         message_index<SplitObjectByVisibility>(),
    };
    for (std::uint64_t seed : {21, 22}) {
        SCOPED_TRACE(seed);
        run({.seed = seed, .episodes = 20, .steps = 30, .favoured = drags});
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace tv::actions::test
