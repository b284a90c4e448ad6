// The bake task: steps the domains in order on the worker thread and
// stores the finished tiles on the main thread.

#include <cstdio>

#include <fmt/format.h>

#include "bake/bake.h"
#include "bake/internal/bake_task_state.h"
#include "base/log.h"
#include "document/model.h"

namespace tv::bake {

BakeTask::BakeTask(std::unique_ptr<State> state) : state_(std::move(state)) {}
BakeTask::~BakeTask() = default;

bool BakeTask::step(const std::atomic<bool>& cancel) {
    State& s = *state_;
    if (cancel.load()) return false;
    if (s.current_job >= s.jobs.size()) return false;
    const BakeJobStatus status = s.jobs[s.current_job]->run(s.objects, s.context, cancel);
    if (cancel.load()) return false;
    if (status != BakeJobStatus::Continue) ++s.current_job;
    return true;
}

document::TaskProgress BakeTask::progress() const {
    const State& s = *state_;
    const std::size_t n = s.jobs.size();
    if (s.current_job >= n) return {"Finalizing", "Complete", 1.0f};
    const float base = static_cast<float>(s.current_job) / static_cast<float>(n);
    if (const auto p = s.jobs[s.current_job]->progress(s.objects)) {
        return {p->label, fmt::format("{:.0f}%", p->fraction * 100.0f), base + p->fraction / static_cast<float>(n)};
    }
    return {"Baking", fmt::format("Domain {}/{}", s.current_job + 1, n), base};
}

void BakeTask::finish(document::Model& model) {
    std::vector<document::TaskNotice> ignored;
    finish(model, ignored);
}

void BakeTask::finish(document::Model& model, std::vector<document::TaskNotice>& notices) {
    State& s = *state_;
    // The index is where the set was when the bake started; sets may have
    // been added, removed or reordered since, so the id decides.
    document::TextureSet* set = nullptr;
    if (s.texture_set_index < model.texture_sets.size() &&
        model.texture_sets[s.texture_set_index].id.value() == s.texture_set_id) {
        set = &model.texture_sets[s.texture_set_index];
    } else {
        for (document::TextureSet& candidate : model.texture_sets) {
            if (candidate.id.value() == s.texture_set_id) set = &candidate;
        }
    }
    constexpr std::uint8_t kFailure = 1;
    if (set == nullptr) {
        base::log_error("Bake finalize: texture set {} not found", s.texture_set_index);
        notices.emplace_back(fmt::format("The bake of '{}' was discarded: its texture set no longer exists.", s.name),
                             kFailure);
        return;
    }
    if (set->resolution != s.resolution) {
        base::log_error("Bake finalize: texture set {} changed resolution", s.texture_set_index);
        notices.emplace_back(
            fmt::format("The bake of '{}' was discarded: the texture set's resolution changed while it ran.", s.name),
            kFailure);
        return;
    }
    // finish is the task's last act: the tiles move rather than being
    // copied, so a large bake does not briefly need twice its memory.
    const std::size_t count = s.context.udims.size();
    set->baked_udims = std::move(s.context.udims);
    ++set->maps_revision;
    s.context.udims.clear();
    fmt::print("Bake task finalized. Uploaded {} UDIM tiles for texture set '{}'\n", count, s.name);
    std::fflush(stdout);
}

std::span<const document::CpuUdim> BakeTask::udims() const { return state_->context.udims; }

}  // namespace tv::bake
