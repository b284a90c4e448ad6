// The bake task: steps the domains in order on the worker thread and
// stores the finished tiles on the main thread.

#include <cstdio>
#include <span>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "bake/bake.h"
#include "bake/internal/bake_task_state.h"
#include "base/log.h"
#include "base/placeholders.h"
#include "base/translatable_text.h"
#include "document/model.h"

namespace tv::bake {

namespace {

using Text = base::TranslatableText;
constexpr Text kFinalizing{"bake.progress.finalizing", "Finalizing"};
constexpr Text kComplete{"bake.progress.complete", "Complete"};
constexpr Text kBaking{"bake.progress.title", "Baking"};
constexpr Text kDomain{"bake.progress.domain", "Domain %{current}/%{count}"};
constexpr Text kSetGone{"bake.discarded.set_gone",
                        "The bake of '%{name}' was discarded: its texture set no longer exists."};
constexpr Text kResolutionChanged{
    "bake.discarded.resolution_changed",
    "The bake of '%{name}' was discarded: the texture set's resolution changed while it ran."};

std::string text(const base::TranslateKey& translate, Text text,
                 std::span<const std::pair<std::string_view, std::string>> values = {}) {
    return base::fill_placeholders(base::translated_or_english(translate, text), values);
}

}  // namespace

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
    if (s.current_job >= n) return {text(s.translate, kFinalizing), text(s.translate, kComplete), 1.0f};
    const float base = static_cast<float>(s.current_job) / static_cast<float>(n);
    if (const auto p = s.jobs[s.current_job]->progress(s.objects)) {
        return {text(s.translate, p->label, p->values), fmt::format("{:.0f}%", p->fraction * 100.0f),
                base + p->fraction / static_cast<float>(n)};
    }
    const std::pair<std::string_view, std::string> domain[] = {{"current", std::to_string(s.current_job + 1)},
                                                               {"count", std::to_string(n)}};
    return {text(s.translate, kBaking), text(s.translate, kDomain, domain), base};
}

void BakeTask::set_translate(base::TranslateKey translate) { state_->translate = std::move(translate); }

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
    const std::pair<std::string_view, std::string> name[] = {{"name", s.name}};
    if (set == nullptr) {
        base::log_error("Bake finalize: texture set {} not found", s.texture_set_index);
        notices.emplace_back(text(s.translate, kSetGone, name), kFailure);
        return;
    }
    if (set->resolution != s.resolution) {
        base::log_error("Bake finalize: texture set {} changed resolution", s.texture_set_index);
        notices.emplace_back(text(s.translate, kResolutionChanged, name), kFailure);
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
