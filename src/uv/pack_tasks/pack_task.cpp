// The packing task: stepping a packer with its mid-run fallback, progress,
// the outcome message, and applying the result with undo.

#include "uv/pack_tasks/pack_task.h"

#include <fmt/format.h>

#include <map>

#include "base/log.h"
#include "base/placeholders.h"
#include "document/history/recorders.h"
#include "document/update/object_edits.h"
#include "editmesh/topology_fingerprint.h"

namespace tv::uv::pack_tasks {
namespace {

// Severities stored beside each notice text. Outcomes the user can live with, such as the switch
// to the CPU packer or an incomplete layout, carry kNotice; lost work carries kFailure.
constexpr std::uint8_t kNotice = 0;
constexpr std::uint8_t kFailure = 1;

using base::TranslatableText;

// The progress the control panel shows while the task runs.
constexpr TranslatableText kProgressTitle{"uv.pack.progress.title", "Packing Islands"};
constexpr TranslatableText kPreparing{"uv.pack.progress.preparing", "Preparing islands"};
constexpr TranslatableText kFinding{"uv.pack.progress.finding", "Finding a layout"};
constexpr TranslatableText kImproving{"uv.pack.progress.improving", "Improving layout"};
constexpr TranslatableText kComplete{"uv.pack.progress.complete", "Packing complete"};
constexpr TranslatableText kNoLayout{"uv.pack.progress.no_layout", "No complete layout found"};
constexpr TranslatableText kBestCoverage{"uv.pack.progress.best_coverage", "Best coverage %{value}"};

// `complete` matters in the last stage alone: a packer can reach Complete without having placed
// every island, and the label must not claim success then.
TranslatableText stage_label(pack::PackStage stage, bool complete) {
    switch (stage) {
        case pack::PackStage::Preprocessing: return kPreparing;
        case pack::PackStage::FindingLayout: return kFinding;
        case pack::PackStage::ImprovingLayout: return kImproving;
        case pack::PackStage::Complete: return complete ? kComplete : kNoLayout;
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return kPreparing;
}

// What the user is told of a packing that did not finish; the packer's own
// reason goes to the log.
constexpr TranslatableText kDegenerateIsland{
    "uv.pack.degenerate_island",
    "Pack Islands: an island has no UV area (its UVs lie on a line or a point), so nothing was packed and the UVs "
    "were left unchanged. Unwrap the islands first."};
constexpr TranslatableText kPackingFailed{"uv.pack.failed",
                                          "Pack Islands could not pack these islands; the UVs were left unchanged."};
constexpr TranslatableText kGpuFellBack{"uv.pack.gpu_fell_back",
                                        "The GPU packer failed; the CPU packer goes on with the packing."};
// The English text doubles as the log message in check_outcome().
constexpr TranslatableText kIncomplete{"uv.pack.incomplete",
                                       "Could not find a complete packing; UVs were left unchanged"};
// What the user is told of a result that could not be applied in full.
constexpr TranslatableText kDiscarded{"uv.pack.discarded",
                                      "%{count} packed islands were discarded: their objects were removed or their "
                                      "topology changed while packing ran."};
constexpr TranslatableText kUndoUnrecorded{
    "uv.pack.undo_unrecorded", "The packed UVs of '%{object}' were not applied: undo could not be recorded."};

// Only a degenerate island gets its own advice, because the user can cure it by unwrapping; other
// errors share one general text.
TranslatableText failure_text(pack::PackerError error) {
    return error == pack::PackerError::DegenerateIsland ? kDegenerateIsland : kPackingFailed;
}

// What the user who asked for one packer is told when the other one packs;
// the packer's reason is the detail line.
constexpr TranslatableText kGpuUnavailable{"uv.pack.gpu_unavailable",
                                           "The GPU packer could not start; the CPU packer packs the islands instead."};
constexpr TranslatableText kCpuUnavailable{"uv.pack.cpu_unavailable",
                                           "The CPU packer could not start; the GPU packer packs the islands instead."};

// `backend.gpu` names the packer that will run, so the text is about the other one: true means the
// CPU packer was the one that could not start.
base::Notification fallback_notice(const PackerBackend& backend, const base::TranslateKey& translate) {
    return {.text = base::translated_or_english(translate, backend.gpu ? kCpuUnavailable : kGpuUnavailable),
            .kind = base::NotificationKind::Info,
            .detail = backend.fallback_note.value_or(std::string())};
}

}  // namespace

PackTask::PackTask(TextureSetRequest request, PackerBackend backend, HistorySink history)
    : request_(std::move(request)), backend_(std::move(backend)), history_(std::move(history)) {
    // Only the packer input is emptied. `request_.sources` must survive, because finish() uses it
    // to trace result islands back to their objects.
    request_.request.islands.clear();  // the packer holds them; the request keeps the parameters
    if (backend_.fallback_note) message_ = document::TaskNotice{*backend_.fallback_note, kNotice};
    if (backend_.preview) {
        // Nothing is published before the first step; from then on the
        // preview shows the islands in the tile they are packed into.
        std::lock_guard lock(backend_.preview->lock);
        backend_.preview->uv_offset = request_.uv_offset;
    }
}

PackTask::~PackTask() = default;

// Texts accumulate in `message_`, joined by "; ". A GPU failure followed by an incomplete CPU run
// reads "GPU packer failed during execution: ...; using CPU packer instead; Could not find a
// complete packing; ...". The severity is that of the latest call. The user's notices stay
// separate entries and are stored untranslated until notifications() runs.
void PackTask::set_message(std::string text, std::uint8_t severity, TranslatableText shown) {
    if (message_) text = fmt::format("{}; {}", message_->first, text);
    base::log_error("{}", text);
    message_ = document::TaskNotice{std::move(text), severity};
    user_notices_.emplace_back(shown, severity);
}

// Needs a packer that has failed, since failure() is dereferenced unchecked; step() calls it only
// in that case. It either installs a CPU packer and leaves `over_` false, so the next step()
// drives the new packer, or ends the task without a result.
void PackTask::fall_back_to_cpu() {
    const std::string_view error = pack::name(*backend_.packer->failure());
    if (backend_.preview) {
        // The GPU layout will not be finished; the viewport stops showing it.
        std::lock_guard lock(backend_.preview->lock);
        // The entries are reset in place, so the vector keeps its length of one transform per
        // entry.
        std::fill(backend_.preview->transforms.begin(), backend_.preview->transforms.end(), pack::Transform{});
    }
    // Without a kept copy of the islands there is nothing to give a CPU packer, as the constructor
    // emptied the request's own list.
    if (!backend_.kept_islands) {
        set_message(fmt::format("GPU packer failed during execution: {}", error), kFailure,
                    failure_text(*backend_.packer->failure()));
        has_result_ = false;
        over_ = true;
        return;
    }
    // The stored request supplies the parameters and the kept copy supplies the islands; together
    // they form a full request again.
    pack::PackRequest request = request_.request;
    request.islands = std::move(*backend_.kept_islands);
    backend_.kept_islands.reset();
    auto cpu = pack::CpuPacker::create(std::move(request));
    if (!cpu) {
        set_message(fmt::format("GPU packer failed during execution: {}; CPU packer initialization failed: {}", error,
                                pack::name(cpu.error())),
                    kFailure, failure_text(cpu.error()));
        has_result_ = false;
        over_ = true;
        return;
    }
    set_message(fmt::format("GPU packer failed during execution: {}; using CPU packer instead", error), kNotice,
                kGpuFellBack);
    // This destroys the GPU packer, so references to it, like the one step() holds, must not be
    // used afterwards.
    backend_.packer = std::make_unique<pack::CpuPacker>(std::move(*cpu));
    // With the flag cleared, a later failure takes the CPU branch in step(), so the fallback
    // happens at most once per task.
    backend_.gpu = false;
}

// Returns true while there is more to do. The task ends by completion, by a failure with no packer
// to fall back on, or by cancellation. `has_result_` starts true and is only ever cleared, so once
// a path rules the result out, finish() writes nothing.
bool PackTask::step(const std::atomic<bool>& cancel) {
    if (over_) return false;
    if (cancel.load()) {
        has_result_ = false;
        return false;
    }
    pack::Packer& packer = *backend_.packer;
    packer.step(cancel);
    // Checked again because cancellation can arrive during the packer's step. Whatever that step
    // reported is then ignored, so a cancelled run produces no failure message.
    if (cancel.load()) {
        has_result_ = false;
        return false;
    }
    if (const auto failure = packer.failure()) {
        // Only a GPU failure can be recovered from; the branch below is final and logs the stage
        // and island where the CPU packer stopped.
        if (backend_.gpu) {
            fall_back_to_cpu();
        } else {
            set_message(fmt::format("CPU packer failed during {} at island {} of {}: {}",
                                    pack::name(packer.failure_stage()), packer.current_island(), packer.island_count(),
                                    pack::name(*failure)),
                        kFailure, failure_text(*failure));
            has_result_ = false;
            over_ = true;
        }
    } else if (packer.stage() == pack::PackStage::Complete) {
        over_ = true;
    }
    ++steps_;
    // Runs once, on the step that ends the task, because later calls return at the top.
    if (over_) check_outcome();
    return !over_;
}

// Turns a finished run with missing islands into "no result". A single failed island is enough: 99
// of 100 placed still leaves the UVs as they were. After a packer failure `has_result_` is already
// false, so no second message is added.
void PackTask::check_outcome() {
    if (!has_result_) return;
    const auto result = backend_.packer->result();
    if (!result || result->failed != 0) {
        has_result_ = false;
        set_message(std::string(kIncomplete.english), kNotice, kIncomplete);
    }
}

// Reads the current packer, so after a fallback the figures are those of the CPU run.
document::TaskProgress PackTask::progress() const {
    const pack::PackProgress p = backend_.packer->progress();
    std::string status = base::translated_or_english(translate_, stage_label(p.stage, p.has_complete_layout));
    // The coverage is shown only once a layout holds every island. A best coverage of 0.875 in the
    // improving stage gives "Improving layout · Best coverage 87.5%".
    if (p.has_complete_layout) {
        const std::string coverage = fmt::format("{:.1f}%", p.best_coverage * 100.0f);
        const std::string best = base::translated_or_english(translate_, kBestCoverage);
        const std::pair<std::string_view, std::string> value[] = {{"value", coverage}};
        status += " \u00b7 " + base::fill_placeholders(best, value);
    }
    return {.title = base::translated_or_english(translate_, kProgressTitle),
            .status = std::move(status),
            .fraction = p.fraction};
}

// Translation happens here, so set_translate() must come before this call to have an effect. The
// stored notices are kept, and a second call appends them again.
void PackTask::notifications(std::vector<document::TaskNotice>& out) {
    for (const auto& [text, severity] : user_notices_) {
        out.emplace_back(base::translated_or_english(translate_, text), severity);
    }
}

// For callers that take no notices: the result is applied the same way and the texts are dropped.
void PackTask::finish(document::Model& model) {
    std::vector<document::TaskNotice> ignored;
    finish(model, ignored);
}

// Works in two passes: first it matches result islands to the objects as they are now, then it
// snapshots and rewrites each object. The model may have been edited while the task ran, so object
// positions from the time of the request are not relied on.
void PackTask::finish(document::Model& model, std::vector<document::TaskNotice>& out) {
    // The packer is asked only when step() has not ruled the result out; a cancelled or failed run
    // leaves through the return below.
    const std::optional<pack::PackResult> result = has_result_ ? backend_.packer->result() : std::nullopt;
    if (!result || result->failed != 0) {
        base::log_error("No packing solution available");
        return;
    }
    base::log_error("PackTask finalized after {} steps. Packed {} islands ({} failed). Coverage: {:.2f}%", steps_,
                    result->islands.size(), result->failed, result->coverage * 100.0f);
    // Group the islands by the object they came from, found by its token;
    // an object whose topology changed meanwhile gets nothing.
    std::map<std::size_t, std::vector<std::size_t>> groups;  // object index -> result islands
    std::size_t discarded = 0;
    for (std::size_t k = 0; k < result->islands.size(); ++k) {
        // Result order need not be request order. With input_indices {2, 0, 1}, result island 0
        // came from sources[2].
        const IslandSource& source = request_.sources[result->input_indices[k]];
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < model.objects.size() && !found; ++i) {
            if (model.objects[i].token == source.token) found = i;
        }
        // The corners are stored as halfedge indices, which mean something only in the topology
        // they were taken from. Were the fingerprint not compared, UVs could land on unrelated
        // corners.
        if (!found ||
            editmesh::topology_fingerprint(model.objects[*found].editmesh.source_mesh) != source.fingerprint) {
            ++discarded;
            continue;
        }
        groups[*found].push_back(k);
    }
    if (discarded != 0) {
        base::log_error("Discarded {} packed islands whose objects were removed or changed", discarded);
        const std::pair<std::string_view, std::string> count[] = {{"count", std::to_string(discarded)}};
        out.emplace_back(base::fill_placeholders(base::translated_or_english(translate_, kDiscarded), count), kFailure);
    }
    if (groups.empty()) return;  // no undo step for a change that did not happen
    // One recorder collects the snapshots of all objects below, which makes the whole texture set
    // a single undo step.
    auto recorder =
        std::make_unique<document::EditMeshRecorder>(document::HistoryEntry("Pack Islands", history_.store));
    bool applied = false;
    for (const auto& [object_index, islands] : groups) {
        // The snapshot has to be taken before the UVs are overwritten. If it fails, this object is
        // left as it was and the others still get their islands.
        if (!recorder->store_edit_mesh(model.objects, object_index)) {
            base::log_error("Failed to store editmesh for object {}", object_index);
            const std::pair<std::string_view, std::string> name[] = {{"object", model.objects[object_index].name}};
            out.emplace_back(base::fill_placeholders(base::translated_or_english(translate_, kUndoUnrecorded), name),
                             kFailure);
            continue;
        }
        base::log_error("Applying {} packed islands to object {}", islands.size(), object_index);
        document::Object& object = model.objects[object_index];
        std::vector<base::Vec2>& uvs = object.editmesh.source_mesh.hdata.uvs;
        for (std::size_t k : islands) {
            const pack::PackIsland& island = result->islands[k];
            for (std::size_t c = 0; c < island.corner_halfedges.size(); ++c) {
                const std::uint32_t h = island.corner_halfedges[c];
                if (h >= uvs.size()) continue;
                const base::Vec2 uv = island.vertex_uvs[island.corner_uv_vertices[c]];
                // The packer works without the tile offset, which is added here. With an offset of
                // (1, 0), a packed UV of (0.25, 0.5) is stored as (1.25, 0.5).
                uvs[h] = {uv.x + request_.uv_offset.x, uv.y + request_.uv_offset.y};
            }
        }
        // Only UV values changed, so the topology mark is not raised; these marks have the
        // preview, the texture tiles and the render data refreshed.
        object.changes.attributes_changed = true;
        object.changes.preview_stale = true;
        object.update_flags.preview_dirty = true;
        object.update_flags.texture_tiles_dirty = true;
        document::mark_render_data_stale(object);
        applied = true;
    }
    // `applied` stays false when every snapshot failed, and then no empty step reaches the
    // history. `push` is tested because calling an empty std::function throws.
    if (applied && history_.push) history_.push(std::move(recorder));
}

namespace {

// Shared by the three entry points below. It creates a packer and a task for each request, then
// hands the task service exactly one task. The answer is false when there were no requests or the
// first one got no packer.
bool start_packing(std::vector<TextureSetRequest> requests, PackContext& context) {
    const settings::UvPackerBackend choice = context.backend.value_or(settings::UvPackerBackend::PreferGpu);
    // The two flags separate three cases: PreferGpu tries the GPU and reports a fallback,
    // Automatic may use the GPU but stays quiet, and any other choice does not request it.
    const bool asked_for_gpu = choice == settings::UvPackerBackend::PreferGpu;
    const bool automatic = choice == settings::UvPackerBackend::Automatic;
    std::vector<std::unique_ptr<document::Task>> tasks;
    for (TextureSetRequest& request : requests) {
        auto backend = create_packer_backend(request.request, asked_for_gpu || automatic, context.gpu_device, automatic);
        if (!backend) {
            base::log_error("{}", backend.error().text());
            context.notifications.add_failure(base::translated_or_english(context.translate, kPackingFailed));
            // Tasks already built for earlier texture sets are still started.
            break;  // later texture sets of this action are not packed
        }
        // Which packer ran matters only to a user who asked for the GPU one.
        if (backend->fallback_note && !asked_for_gpu) backend->fallback_note.reset();
        if (backend->fallback_note) context.notifications.add(fallback_notice(*backend, context.translate));
        // The user has been told by now; clearing the note keeps the PackTask constructor from
        // taking it as the task's message.
        backend->fallback_note.reset();
        // Both are moved from, so the request must not be read again in this iteration.
        auto task = std::make_unique<PackTask>(std::move(request), std::move(*backend), context.history);
        task->set_translate(context.translate);
        tasks.push_back(std::move(task));
    }
    if (tasks.empty()) return false;
    if (tasks.size() == 1) {
        context.tasks.run_task(std::move(tasks.front()));
    } else {
        context.tasks.run_task(std::make_unique<document::TaskGroup>(std::move(tasks), context.translate));
    }
    return true;
}

}  // namespace

bool pack_texture_set_islands(const document::Model& model, std::span<const std::size_t> objects,
                              PackContext& context) {
    // `false` selects all islands rather than the selection, and no settings override is passed.
    return start_packing(build_pack_requests(model, objects, false, std::nullopt), context);
}

bool pack_selected_islands(const document::Model& model, std::span<const std::size_t> objects,
                           const std::optional<document::PackSettings>& override, PackContext& context) {
    // With no objects there is no selection to pack, so no requests are built.
    if (objects.empty()) return false;
    return start_packing(build_pack_requests(model, objects, true, override), context);
}

bool pack_islands_to_target(const document::Model& model, std::span<const std::size_t> objects,
                            const PackTarget& target, const std::optional<document::PackSettings>& override,
                            PackContext& context) {
    return start_packing(build_target_pack_requests(model, objects, target, override), context);
}

}  // namespace tv::uv::pack_tasks
