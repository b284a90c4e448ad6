#include "formatio/import/import_tasks.h"

#include <functional>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace tv::formatio {
namespace {

// One step does the whole job: the readers and the target build have no
// point to stop at, so a cancel lets the step run out and drops its result.
class ImportTask final : public document::Task {
public:
    using Job = std::function<ImportOutcome()>;
    ImportTask(std::string status, Job job, ImportOutbox outbox)
        : status_(std::move(status)), job_(std::move(job)), outbox_(std::move(outbox)) {}

    bool step(const std::atomic<bool>&) override {
        outcome_ = job_();
        job_ = nullptr;
        return false;
    }
    document::TaskProgress progress() const override {
        return {"Import", status_, outcome_ ? 1.0f : 0.0f};
    }
    void finish(document::Model&) override {
        if (outcome_) outbox_->push_back(std::move(*outcome_));
    }

private:
    std::string status_;
    Job job_;
    ImportOutbox outbox_;
    std::optional<ImportOutcome> outcome_;
};

std::string display_name(const std::filesystem::path& path) { return path.filename().string(); }

}  // namespace

std::unique_ptr<document::Task> read_import_task(std::filesystem::path path, std::optional<ImportOptions> options,
                                                 TextLookup lookup, ImportOutbox outbox) {
    std::string status = fmt::format("Reading {}", display_name(path));
    auto job = [path = std::move(path), options = std::move(options), lookup = std::move(lookup)]() -> ImportOutcome {
        auto entry = load_pending_import(path, options, lookup);
        if (!entry) return std::move(entry.error());
        return std::move(*entry);
    };
    return std::make_unique<ImportTask>(std::move(status), std::move(job), std::move(outbox));
}

std::unique_ptr<document::Task> build_import_task(PendingImport entry, ImportOutbox outbox) {
    std::string status = fmt::format("Building {}", entry.name);
    auto shared = std::make_shared<PendingImport>(std::move(entry));
    auto job = [shared]() -> ImportOutcome {
        auto confirmed = build_import(std::move(*shared));
        if (!confirmed) return ImportFailure{std::move(confirmed.error()), {}};
        return std::move(*confirmed);
    };
    return std::make_unique<ImportTask>(std::move(status), std::move(job), std::move(outbox));
}

}  // namespace tv::formatio
