// Random interactions with every tool of every tool set over a real target
// imported through the application's own import: random settings, random
// drags, taps, second presses of the drag's button and of other buttons,
// and undo inside drags (which must give back the document as it was
// before the drag). After every gesture the edit mesh must be valid and a
// document that changed must have a new undo step (one that did not,
// none). Every few gestures the driver undoes step by step back to where
// it started, comparing the saved document's bytes with the ones it
// recorded at each depth, then redoes forward comparing again.
//
// Steps: TV_TOOL_DRIVER_STEPS (a short run by default; the sanitizer build
// runs fewer), each from three seeds in turn, or from TV_TOOL_DRIVER_SEED
// alone. A failure names the seed and the gesture, so a run can be repeated
// up to it.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "appstate/messages.h"
#include "appstate/persistent_file.h"
#include "codec/sink.h"
#include "codec/writer.h"
#include "document/document_error.h"
#include "document/files/records_codec.h"
#include "document/history/snapshot_store.h"
#include "support/edit_log_check.h"
#include "support/mesh_builders.h"
#include "support/temp_folder.h"
#include "tools/support/tool_harness.h"
#include "tools/tool_kinds.h"

namespace tv::tools {
namespace random_tool_driver_test {

using harness::ToolHarness;

// Gesture phases, each ON once every tool passes it: while one is off the
// driver leaves that gesture out (and the commit that turned it off says
// what failed).
// A second press arriving while an interaction is open (a double click,
// a second touch) must not drop the step that interaction holds.
constexpr bool kSecondPresses = true;
// An undo while an interaction is open must leave a history whose every
// step gives back what it recorded.
constexpr bool kUndoInsideDrags = true;
// Another button's press, moves and release inside a drag are not the
// drag's: they neither end nor restart it.
constexpr bool kOtherButtons = true;
// With a snapshot store that cannot write, no tool may change the document.
constexpr bool kFailingSnapshotStore = true;

constexpr std::uint8_t kRight = 1, kMiddle = 2;
constexpr std::chrono::milliseconds kStep{20};

std::size_t env_or(const char* name, std::size_t fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoul(value, nullptr, 10) : fallback;
}

// The OFF file as an OBJ file, centred on the origin and scaled to a box of
// side 2.4, so that the harness camera frames it the way it frames its cube.
std::string obj_from_off(const std::filesystem::path& off) {
    std::ifstream in(off);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        lines.push_back(line.substr(first));
    }
    if (lines.size() < 2 || lines[0].rfind("OFF", 0) != 0) return {};
    std::istringstream counts(lines[1]);
    std::size_t vertices = 0, faces = 0;
    counts >> vertices >> faces;
    if (lines.size() < 2 + vertices + faces) return {};
    std::vector<base::Vec3> points(vertices);
    base::Vec3 low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
    for (std::size_t i = 0; i < vertices; ++i) {
        std::istringstream row(lines[2 + i]);
        row >> points[i].x >> points[i].y >> points[i].z;
        low = {std::min(low.x, points[i].x), std::min(low.y, points[i].y), std::min(low.z, points[i].z)};
        high = {std::max(high.x, points[i].x), std::max(high.y, points[i].y), std::max(high.z, points[i].z)};
    }
    const base::Vec3 centre = (low + high) * 0.5f;
    const float extent = std::max({high.x - low.x, high.y - low.y, high.z - low.z, 1e-6f});
    std::ostringstream out;
    for (const base::Vec3& p : points) {
        const base::Vec3 q = (p - centre) * (2.4f / extent);
        out << "v " << q.x << ' ' << q.y << ' ' << q.z << '\n';
    }
    for (std::size_t i = 0; i < faces; ++i) {
        std::istringstream row(lines[2 + vertices + i]);
        std::size_t n = 0;
        row >> n;
        out << 'f';
        for (std::size_t k = 0; k < n; ++k) {
            std::size_t index = 0;
            row >> index;
            out << ' ' << index + 1;
        }
        out << '\n';
    }
    return out.str();
}

// The edit mesh to start from: an open tube of quads around the target
// (two boundary loops for the tools that extend or fill), UVs unrolled
// with a seam down one side.
editmesh::Mesh tube_edit_mesh() {
    constexpr std::uint32_t kSegments = 12, kRows = 6;
    editmesh::Mesh mesh = test_support::cylinder(kSegments, kRows);
    for (base::Vec3& p : mesh.vdata.positions) p = {0.9f * p.x, 0.9f * p.y, p.z * (2.0f / kRows) - 1.0f};
    const auto& t = mesh.topology;
    for (editmesh::HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
        const editmesh::VertexId v = t.hcon[h].vertex;
        const editmesh::FaceId f = t.hcon[h].face;
        if (f == editmesh::kNone) continue;
        const std::uint32_t segment = v % kSegments;
        const bool wraps = segment == 0 && f % kSegments == kSegments - 1;
        mesh.hdata.uvs[h] = {static_cast<float>(wraps ? kSegments : segment) / kSegments,
                             static_cast<float>(v / kSegments) / kRows};
        const editmesh::VertexId tail = t.hcon[editmesh::twin(h)].vertex;
        if (segment == 0 && tail % kSegments == 0) mesh.edata.flags[editmesh::edge_of(h)] |= editmesh::kEdgeSeam;
    }
    return mesh;
}

// The stages with their tool sets and the size of each set (the rows of
// the tool table).
struct StageTools {
    ToolStage stage;
    document::Stage viewport;
    std::uint8_t kinds;
};
StageTools stage_tools(ToolStage stage, document::Stage viewport) {
    return {stage, viewport, static_cast<std::uint8_t>(tool_table(stage).size())};
}
const StageTools kStages[] = {
    stage_tools(ToolStage::Retopology, document::Stage::Retopology),
    stage_tools(ToolStage::Unwrap, document::Stage::Unwrap),
    stage_tools(ToolStage::Pack, document::Stage::Pack),
    stage_tools(ToolStage::Bake, document::Stage::Bake),
};

// Every tool of the four sets.
std::size_t tool_count() {
    std::size_t count = 0;
    for (const StageTools& s : kStages) count += s.kinds;
    return count;
}

class Driver {
public:
    Driver(ToolHarness& h, std::uint32_t seed) : h_(h), random_(seed), seed_(seed) {}

    // The document as its file would hold it, but for the viewport layout:
    // the cameras move with the views the driver switches between, and
    // moving a camera is no undo step.
    std::vector<std::uint8_t> document_bytes() const {
        document::Model& model = h_.model();
        const document::ViewportLayout layout = model.viewport_layout;
        model.viewport_layout = {};
        codec::VectorSink sink;
        codec::Writer writer(sink, {.named_fields = true});
        EXPECT_TRUE(document::records::write_document_record(writer, model).has_value());
        EXPECT_TRUE(writer.finish().has_value());
        model.viewport_layout = layout;
        std::vector<std::uint8_t> bytes = sink.take();
        // The inference guides are no part of the file, yet undo keeps them.
        for (const document::Object& object : model.objects) {
            for (const document::Guide& guide : object.inference_guides) {
                const auto* points = reinterpret_cast<const std::uint8_t*>(guide.points.data());
                bytes.push_back(0xA5);
                bytes.insert(bytes.end(), points, points + guide.points.size() * sizeof(guide.points[0]));
            }
            bytes.push_back(0x5A);
        }
        return bytes;
    }

    std::size_t depth() const { return h_.state().history.undo_steps().size(); }

    void history(appstate::HistoryMessage::Kind kind) {
        appstate::HistoryMessage message(kind);
        h_.state().handle_message(message);
    }

    // Starts over from an empty history at the document as it is.
    void start_chunk() {
        history(appstate::HistoryMessage::Kind::Clear);
        h_.run_frame();
        recorded_.assign(1, document_bytes());
    }

    std::string where(std::size_t step) const {
        return "seed " + std::to_string(seed_) + ", gesture " + std::to_string(step) + " (" + last_gesture_ + ")";
    }

    // One random gesture with a random tool; then the checks.
    void gesture(std::size_t step) {
        choose_tool();
        randomise_settings();
        const std::size_t before = depth();
        std::size_t undone = 0;
        const bool failing_store = kFailingSnapshotStore && coin(0.05);
        std::shared_ptr<document::SnapshotStore> kept = h_.state().tool_selection.snapshot_store;
        if (failing_store) h_.use_snapshot_store(broken_store());
        const auto bytes_before = document_bytes();

        std::uniform_real_distribution<float> jitter(-40, 40);
        base::Vec2 p = aim();
        std::ostringstream what;
        what << stage_name_ << " kind " << int(kind_) << ": press " << p.x << "," << p.y;
        press(p);
        // Another button held inside the drag: it goes down at a random
        // move, moves along with the drag's button (the window reports a
        // move per held button) and comes up at a later move or after the
        // drag's own release.
        std::optional<std::uint8_t> other;
        const int moves = std::uniform_int_distribution<int>(0, 8)(random_);
        for (int m = 0; m < moves; ++m) {
            p = {std::clamp(p.x + jitter(random_), 1.0f, 1279.0f), std::clamp(p.y + jitter(random_), 1.0f, 719.0f)};
            if (kSecondPresses && coin(0.04)) {
                what << ", second press";
                press(p);
            } else if (kOtherButtons && !other && coin(0.06)) {
                other = coin(0.5) ? kRight : kMiddle;
                what << ", button " << int(*other) << " down";
                press(p, *other);
            } else if (other && coin(0.3)) {
                what << ", button " << int(*other) << " up";
                h_.pointer(kPhaseReleased, p.x, p.y, kStep, 0, *std::exchange(other, std::nullopt));
            } else if (kUndoInsideDrags && !failing_store && depth() > 0 && coin(0.03)) {
                what << ", undo";
                undo_inside(step, what.str());
                ++undone;
            } else {
                h_.move(p.x, p.y);
                if (other && coin(0.5)) h_.pointer(kPhaseMoved, p.x, p.y, kStep, 0, *other);
            }
        }
        what << ", release";
        h_.release(p.x, p.y);
        if (other) {
            what << ", button " << int(*other) << " up";
            h_.pointer(kPhaseReleased, p.x, p.y, kStep, 0, *other);
        }
        last_gesture_ = what.str();
        // An interaction still open (a tool that waits for more clicks) is
        // checked once it closes.
        if (h_.interaction_open()) {
            h_.release(p.x, p.y);
            if (h_.interaction_open()) {
                if (failing_store) h_.use_snapshot_store(kept);
                return;
            }
        }
        settle();
        {
            SCOPED_TRACE(where(step));
            test_support::expect_valid(h_.object().editmesh.source_mesh);
            expect_edits_recorded();
        }
        const auto now = document_bytes();
        if (failing_store) {
            h_.use_snapshot_store(kept);
            EXPECT_EQ(depth(), before) << where(step) << ": a step without its snapshot";
            EXPECT_TRUE(now == bytes_before) << where(step) << ": changed the document without undo";
            return;
        }
        account(step, before, undone, now);
    }

    // What the update passes recorded of the edits since the last gesture
    // (Object::cage_edits) names every element they wrote, whatever the
    // tool wrote them with. Checked while nothing waits in the mesh's own
    // log for the next pass.
    void expect_edits_recorded() {
        const document::Object& o = h_.object();
        const editmesh::Mesh& mesh = o.editmesh.source_mesh;
        if (cage_seen_ && mesh.edit_log().empty()) {
            EXPECT_EQ(test_support::unlisted_change(*cage_seen_, mesh, o.cage_edits.edits_since(cage_serial_),
                                                    test_support::Compared::Edits),
                      "");
        }
        if (!cage_seen_) cage_seen_.emplace();
        mesh.clone_into(*cage_seen_);
        cage_serial_ = o.cage_edits.end_serial();
    }

    // A press of `button`; the document as it is when the press opens an
    // interaction is what an undo inside that interaction must give back.
    void press(base::Vec2 p, std::uint8_t button = 0) {
        if (!h_.interaction_open()) {
            before_drag_ = document_bytes();
            before_drag_depth_ = depth();
        }
        h_.pointer(kPhasePressed, p.x, p.y, kStep, 0, button);
    }

    // An undo while an interaction is open ends the interaction as its own
    // step and takes that step back: the document is as before the drag.
    // When the drag had changed nothing, the undo takes back the step
    // before it.
    void undo_inside(std::size_t step, const std::string& so_far) {
        const bool open = h_.interaction_open();
        history(appstate::HistoryMessage::Kind::Undo);
        SCOPED_TRACE("seed " + std::to_string(seed_) + ", gesture " + std::to_string(step) + " (" + so_far + ")");
        test_support::expect_valid(h_.object().editmesh.source_mesh);
        if (!open || h_.interaction_open()) return;
        if (depth() == before_drag_depth_) {
            EXPECT_TRUE(document_bytes() == before_drag_) << "the undo does not give back the document before the drag";
        } else {
            EXPECT_EQ(depth() + 1, before_drag_depth_) << "the undo took more than one step";
        }
    }

    // Lets what the gesture started end as the user would see it end: a
    // background task (an island unwrap a stroke started) runs to its end
    // and is collected, and a change left open past the interaction (the
    // UV Distribute preview) becomes its step, as the next action makes it.
    void settle() {
        for (int wait = 0; wait < 2000 && h_.state().tasks->current_progress(); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            h_.run_frame();
        }
        h_.run_frame();
        if (h_.state().history.has_open_change()) h_.state().history.finish_open_change();
        h_.run_frame();
    }

    // Undoes every step of the chunk, comparing at each depth, then redoes
    // them all, comparing again.
    void check_chunk(std::size_t step) {
        const std::size_t top = depth();
        ASSERT_EQ(recorded_.size(), top + 1) << where(step);
        for (std::size_t d = top; d-- > 0;) {
            const std::string name = h_.undo_steps().back();
            history(appstate::HistoryMessage::Kind::Undo);
            h_.run_frame();
            if (depth() != d) {
                // Why the history refused: the step's own error.
                const auto again = h_.state().history.undo(h_.model());
                FAIL() << where(step) << ": undoing \"" << name << "\" to depth " << d << " failed: "
                       << (again ? std::string("it works the second time") : document::message(again.error()));
            }
            if (recorded_[d]) {
                EXPECT_TRUE(document_bytes() == *recorded_[d]) << where(step) << ": undoing \"" << name << "\" to depth " << d
                                                              << " of " << top << " does not give back its document";
            }
            if (testing::Test::HasFailure()) return;
        }
        for (std::size_t d = 1; d <= top; ++d) {
            history(appstate::HistoryMessage::Kind::Redo);
            h_.run_frame();
            ASSERT_EQ(depth(), d) << where(step) << ": redo to depth " << d << " failed";
            if (recorded_[d]) {
                EXPECT_TRUE(document_bytes() == *recorded_[d]) << where(step) << ": redo to depth " << d << " of "
                                                              << top << " does not give back its document";
            }
            if (testing::Test::HasFailure()) return;
        }
    }

    std::size_t steps_made() const { return steps_made_; }
    std::size_t kinds_used() const { return used_.size(); }

private:
    bool coin(double p) { return std::bernoulli_distribution(p)(random_); }

    // Where a gesture starts: mostly on or near an element of the edit mesh
    // (a vertex, an edge's middle, a face's centre), else anywhere over the
    // target.
    base::Vec2 aim() {
        std::uniform_real_distribution<float> x(340, 940), y(100, 620), near(-6, 6);
        const editmesh::Mesh& mesh = h_.object().editmesh.source_mesh;
        if (mesh.vertex_count() == 0 || coin(0.35)) return {x(random_), y(random_)};
        const auto& t = mesh.topology;
        const auto& positions = mesh.vdata.positions;
        base::Vec3 at = positions[std::uniform_int_distribution<std::uint32_t>(0, mesh.vertex_count() - 1)(random_)];
        if (mesh.edge_count() > 0 && coin(0.5)) {
            const auto e = std::uniform_int_distribution<std::uint32_t>(0, mesh.edge_count() - 1)(random_);
            at = (positions[t.hcon[2 * e].vertex] + positions[t.hcon[2 * e + 1].vertex]) * 0.5f;
        } else if (mesh.face_count() > 0 && coin(0.5)) {
            const auto f = std::uniform_int_distribution<std::uint32_t>(0, mesh.face_count() - 1)(random_);
            base::Vec3 sum{};
            const auto corners = t.face_halfedges_vec(t.fcon[f]);
            for (const editmesh::HalfEdgeId h : corners) sum = sum + positions[t.hcon[h].vertex];
            if (!corners.empty()) at = sum * (1.0f / static_cast<float>(corners.size()));
        }
        const base::Vec2 pixel = h_.pixel_of(at);
        return {std::clamp(pixel.x + near(random_), 1.0f, 1279.0f), std::clamp(pixel.y + near(random_), 1.0f, 719.0f)};
    }

    // Every tool of every set in turn, in a random order each round; a tool
    // is kept for a few gestures.
    void choose_tool() {
        if (!coin(0.2) && !stage_name_.empty()) return;
        if (order_.empty()) {
            for (std::size_t stage = 0; stage < std::size(kStages); ++stage) {
                for (std::uint8_t kind = 0; kind < kStages[stage].kinds; ++kind) order_.emplace_back(stage, kind);
            }
            std::shuffle(order_.begin(), order_.end(), random_);
        }
        const StageTools& s = kStages[order_.back().first];
        kind_ = order_.back().second;
        order_.pop_back();
        for (view::ViewportState& viewport : h_.state().viewports) viewport.stage = document::stage_byte(s.viewport);
        h_.choose(s.stage, kind_);
        stage_name_ = std::to_string(static_cast<int>(s.stage));
        used_.push_back(static_cast<int>(s.stage) * 100 + kind_);
        std::sort(used_.begin(), used_.end());
        used_.erase(std::unique(used_.begin(), used_.end()), used_.end());
        h_.refresh();
    }

    void randomise_settings() {
        appstate::ToolSettings& s = h_.state().tool_settings;
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const auto choice = [&](int n) { return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, n)(random_)); };
        s.brush_radius.value = 0.05f + unit(random_) * 0.6f;
        s.brush_strength.value = unit(random_);
        s.polyextend_custom_count.value = std::uniform_int_distribution<std::uint32_t>(1, 12)(random_);
        s.polycontour_vertex_count.value = std::uniform_int_distribution<std::uint32_t>(3, 24)(random_);
        for (auto* mode : {&s.face_selection_mode, &s.edge_selection_mode, &s.vertex_selection_mode,
                           &s.island_selection_mode, &s.uv_vertex_selection_mode}) {
            mode->value = choice(5);
        }
        s.polybuild_mode.value = choice(3);
        s.polyloop_mode.value = choice(2);
        s.polyextend_boundary_scope.value = choice(2);
        s.polybuild_topology.value = choice(2);
        s.uv_transform_element.value = choice(2);
        s.symm_transform_gizmo_mode.value = choice(2);
        for (auto* flag : {&s.brush_use_selection, &s.polyextend_auto_subdiv, &s.selection_accumulate,
                           &s.symm_transform_use_precise, &s.polybuild_merge_on_drop}) {
            flag->value = coin(0.5);
        }
    }

    // A store whose folder is gone: every snapshot write fails.
    std::shared_ptr<document::SnapshotStore> broken_store() {
        if (!broken_) {
            auto store = document::SnapshotStore::create(folder_.path());
            EXPECT_TRUE(store.has_value());
            if (!store) return nullptr;
            broken_ = *store;
            std::filesystem::remove_all(broken_->root());
        }
        return broken_;
    }

    // What the gesture left: the steps it pushed and the document at the
    // new depth.
    void account(std::size_t step, std::size_t before, std::size_t undone, const std::vector<std::uint8_t>& now) {
        const std::size_t base = before - std::min(before, undone);
        const std::size_t top = depth();
        ASSERT_GE(top, base) << where(step) << ": more steps gone than undone";
        recorded_.resize(base + 1);
        if (top == base && !recorded_[base]) {
            recorded_[base] = now;  // a depth between the steps of one gesture: first seen now
            return;
        }
        if (top == base) {
            EXPECT_TRUE(now == *recorded_[base]) << where(step) << ": changed the document without an undo step";
            return;
        }
        steps_made_ += top - base;
        // A step that changed nothing must not be pushed (undo would then
        // seem dead).
        if (top == base + 1 && recorded_[base] && now == *recorded_[base]) {
            ADD_FAILURE() << where(step) << ": \"" << h_.undo_steps().back() << "\" changed nothing, yet is a step";
        }
        // The bytes in between (a gesture that pushed several steps) are
        // not known: those depths are only checked for being reachable.
        recorded_.resize(top + 1);
        recorded_[top] = now;
    }

    ToolHarness& h_;
    std::mt19937 random_;
    std::uint32_t seed_;
    std::uint8_t kind_ = 0;
    std::string stage_name_;
    std::string last_gesture_;
    std::vector<std::optional<std::vector<std::uint8_t>>> recorded_;
    std::optional<editmesh::Mesh> cage_seen_;  // the edit mesh at the last gesture's end
    std::uint64_t cage_serial_ = 0;            // where its record stood then
    std::vector<std::uint8_t> before_drag_;
    std::size_t before_drag_depth_ = 0;
    std::vector<int> used_;
    std::vector<std::pair<std::size_t, std::uint8_t>> order_;  // the tools left in this round
    std::size_t steps_made_ = 0;
    test_support::TempFolder folder_;
    std::shared_ptr<document::SnapshotStore> broken_;
};

#ifdef TV_CGAL_TARGET
// One run of `gestures` gestures from `seed` over a fresh document.
void drive(std::uint32_t seed, std::size_t gestures) {
    constexpr std::size_t kChunk = 40;  // gestures between full undo and redo checks

    test_support::TempFolder folder;
    const std::string obj = obj_from_off(TV_CGAL_TARGET);
    ASSERT_FALSE(obj.empty()) << TV_CGAL_TARGET;
    const auto path = folder.path() / "target.obj";
    test_support::write_file(path, std::vector<std::uint8_t>(obj.begin(), obj.end()));

    ToolHarness h;
    h.object().editmesh.source_mesh = tube_edit_mesh();
    h.object().update_flags.topology_dirty = true;  // derives its UV islands as a loaded mesh has them
    h.refresh();
    h.send(actions::ImportTargetMesh{
        {std::make_shared<const appstate::PersistentFile>(appstate::PersistentFile::file_system(path)), 0}});
    ASSERT_TRUE(h.object().target.has_value());
    ASSERT_EQ(h.undo_steps(), std::vector<std::string>{"Import Target Mesh"}) << ::testing::PrintToString(h.notices());
    h.refresh();

    Driver driver(h, seed);
    driver.start_chunk();
    for (std::size_t i = 0; i < gestures; ++i) {
        driver.gesture(i);
        if (testing::Test::HasFailure()) return;
        if ((i + 1) % kChunk == 0 || i + 1 == gestures) {
            if (h.interaction_open()) continue;
            driver.check_chunk(i);
            if (testing::Test::HasFailure()) return;
            driver.start_chunk();
        }
    }
    EXPECT_GT(driver.steps_made(), gestures / 10) << "the tools made steps";
    if (gestures >= 400) {
        EXPECT_EQ(driver.kinds_used(), tool_count()) << "every tool of the four sets";
    }
}
#endif

// The seeds of the run: TV_TOOL_DRIVER_SEED when set, else three.
std::vector<std::uint32_t> driver_seeds() {
    const char* chosen = std::getenv("TV_TOOL_DRIVER_SEED");
    if (chosen != nullptr && *chosen != '\0') return {static_cast<std::uint32_t>(std::strtoul(chosen, nullptr, 10))};
    return {20270102, 7, 31337};
}

TEST(RandomToolDriver, EveryToolKeepsTheMeshValidAndEveryStepUndoesByteForByte) {
#ifndef TV_CGAL_TARGET
    FAIL() << "no target mesh: install Debian's libcgal-demo (scripts/setup) and configure again";
#else
    const std::size_t gestures = env_or("TV_TOOL_DRIVER_STEPS", 3000);
    for (const std::uint32_t seed : driver_seeds()) {
        drive(seed, gestures);
        if (testing::Test::HasFailure()) return;
    }
#endif
}

}  // namespace random_tool_driver_test
}  // namespace tv::tools
