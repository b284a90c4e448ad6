/*
 * Wraps reading a file and building its objects as tasks that share one class and differ only in
 * the job they carry. The job runs inside step and its result waits in the task until finish moves
 * it to the outbox, so the job itself never touches the outbox. Failures travel the same way, as
 * one alternative of the outcome. Progress flows from the job through a filter that lets only
 * rising values reach the sink.
 */
#include "formatio/import/import_tasks.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <utility>


#include "base/work_progress.h"

namespace tv::formatio {
namespace {

// One step does the whole job; the job reports its progress and stops at
// a cancel at its own coarse points (batches of the file, build phases),
// and its result after a cancel is dropped by the queue.
class ImportTask final : public document::Task {
public:
    using Job = std::function<ImportOutcome(const base::WorkProgress&)>;
    ImportTask(std::string title, std::string status, Job job, ImportOutbox outbox)
        : title_(std::move(title)), status_(std::move(status)), job_(std::move(job)), outbox_(std::move(outbox)) {}

    bool step(const std::atomic<bool>& cancel) override {
        const base::WorkProgress progress(&cancel, [this](float fraction) {
            // The bar never moves back, whatever order the parts report in.
            if (fraction <= fraction_.load()) return;
            // Equal values are dropped along with lower ones: reports of 0.3, 0.5, 0.4 and 0.5
            // reach the sink as 0.3 and 0.5.
            fraction_.store(fraction);
            if (sink_) sink_(progress_now());
        });
        outcome_ = job_(progress);
        // Frees what the job captured, such as the path or the shared entry, without waiting for
        // the task to be destroyed.
        job_ = nullptr;
        return false;
    }
    // Any outcome counts as complete, a failure included, even if the job's last report was below
    // 1.
    document::TaskProgress progress() const override { return outcome_ ? progress_at(1.0f) : progress_now(); }
    void set_progress_sink(ProgressSink sink) override { sink_ = std::move(sink); }
    // Without a completed step there is no outcome, and nothing is added to the outbox.
    void finish(document::Model&) override {
        if (outcome_) outbox_->push_back(std::move(*outcome_));
    }

private:
    document::TaskProgress progress_at(float fraction) const { return {title_, status_, fraction}; }
    document::TaskProgress progress_now() const { return progress_at(fraction_.load()); }

    std::string title_;
    std::string status_;
    Job job_;
    ImportOutbox outbox_;
    std::optional<ImportOutcome> outcome_;
    std::atomic<float> fraction_{0.0f};
    ProgressSink sink_;
};

std::string display_name(const std::filesystem::path& path) { return path.filename().string(); }

using ProgressText = base::TranslatableText;
constexpr ProgressText kTitle{"import.progress.title", "Import"};
constexpr ProgressText kReading{"import.progress.reading", "Reading %{file}"};
constexpr ProgressText kBuilding{"import.progress.building", "Building %{file}"};

// The text in the UI language, its "%{file}" (if any) filled with `file`.
std::string progress_text(const TextLookup& lookup, ProgressText text, const std::string& file = {}) {
    const std::pair<std::string_view, std::string> values[] = {{"file", file}};
    return looked_up_text(lookup, text, values);
}

}  // namespace

std::unique_ptr<document::Task> read_import_task(std::filesystem::path path, std::optional<ImportOptions> options,
                                                 TextLookup lookup, ImportOutbox outbox) {
    // Both texts are made before the lambda below moves the path and the lookup into itself.
    std::string title = progress_text(lookup, kTitle);
    std::string status = progress_text(lookup, kReading, display_name(path));
    auto job = [path = std::move(path), options = std::move(options),
                lookup = std::move(lookup)](const base::WorkProgress& progress) -> ImportOutcome {
        auto entry = load_pending_import(path, options, lookup, progress);
        if (!entry) return std::move(entry.error());
        return std::move(*entry);
    };
    return std::make_unique<ImportTask>(std::move(title), std::move(status), std::move(job), std::move(outbox));
}

std::unique_ptr<document::Task> build_import_task(PendingImport entry, const TextLookup& lookup, ImportOutbox outbox) {
    std::string title = progress_text(lookup, kTitle);
    std::string status = progress_text(lookup, kBuilding, entry.name);
    // std::function needs a copyable job, and sharing the entry means a copy of the job does not
    // copy the meshes. The pointer also lets the non-mutable lambda move the entry out, which is
    // why the job can run only once.
    auto shared = std::make_shared<PendingImport>(std::move(entry));
    auto job = [shared, lookup](const base::WorkProgress& progress) -> ImportOutcome {
        auto confirmed = build_import(std::move(*shared), progress, lookup);
        // build_import gives a single message, so the detail line stays empty.
        if (!confirmed) return ImportFailure{std::move(confirmed.error()), {}};
        return std::move(*confirmed);
    };
    return std::make_unique<ImportTask>(std::move(title), std::move(status), std::move(job), std::move(outbox));
}

}  // namespace tv::formatio
