#pragma once

// The packing task and the two "Pack Islands" entry points.
//
// Call flow: the document controller forwards its pack actions to
// pack_texture_set_islands / pack_selected_islands (main thread). They
// build one request per texture set (pack_request.h), create a packer per
// request (GPU or CPU by the user's preference, with fallback) and hand the
// task service one task that packs every texture set in turn. The task
// service steps it on its worker thread; at the end finish() writes each
// result into the meshes it was computed from, as one undo step per texture
// set, through `history`.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/notifications.h"
#include "base/translatable_text.h"
#include "document/history/history.h"
#include "document/history/snapshot_store.h"
#include "document/task.h"
#include "document/task_service.h"
#include "settings/settings.h"
#include "uv/pack_tasks/pack_request.h"

namespace tv::uv::pack_tasks {

// Where applied results go for undo: the store their "before" snapshots
// are written to, and the receiver of the step (the controller pushes it
// onto the document's history).
struct HistorySink {
    std::shared_ptr<document::SnapshotStore> store = document::SnapshotStore::process_store();
    std::function<void(std::unique_ptr<document::Recorder>)> push;
};

class PackTask final : public document::Task {
public:
    PackTask(TextureSetRequest request, PackerBackend backend, HistorySink history);
    ~PackTask() override;

    bool step(const std::atomic<bool>& cancel) override;
    document::TaskProgress progress() const override;
    void notifications(std::vector<document::TaskNotice>& out) override;
    // Writes the result into the objects the islands came from while they
    // still have the same topology; tells the user about islands it had to
    // discard and about undo steps it could not record.
    void finish(document::Model& model, std::vector<document::TaskNotice>& out) override;
    void finish(document::Model& model) override;

    bool uses_gpu() const { return backend_.gpu; }
    bool has_result() const { return has_result_; }
    // The outcome as the log has it, with the packer's internal reason.
    const std::optional<document::TaskNotice>& message() const { return message_; }
    // Translates what notifications() tells the user (English without it).
    void set_translate(base::TranslateKey translate) { translate_ = std::move(translate); }
    // The GPU run's layout in hand for the viewport (none for the CPU packer);
    // cleared when the CPU packer takes over.
    const std::shared_ptr<pack::PackPreview>& preview() const { return backend_.preview; }

private:
    // `text` goes to the log and the task message; the user is told `shown`.
    void set_message(std::string text, std::uint8_t severity, base::TranslatableText shown);
    void fall_back_to_cpu();
    void check_outcome();

    TextureSetRequest request_;
    PackerBackend backend_;
    HistorySink history_;
    std::optional<document::TaskNotice> message_;
    std::vector<std::pair<base::TranslatableText, std::uint8_t>> user_notices_;
    base::TranslateKey translate_;
    bool has_result_ = true;
    bool over_ = false;
    std::uint64_t steps_ = 0;
};

struct PackContext {
    document::TaskService& tasks;
    base::Notifications& notifications;
    HistorySink history;
    // The user's `uv_packer_backend`; absent (no tool settings) prefers the GPU.
    std::optional<settings::UvPackerBackend> backend;
    GpuDeviceFactory gpu_device = pack::create_gpu_packer_device;
    // The UI language's texts for what the user is told (English without).
    base::TranslateKey translate;
};

// Packs all islands of `objects`, one packing per texture set. Answers
// whether a task was started.
bool pack_texture_set_islands(const document::Model& model, std::span<const std::size_t> objects, PackContext& context);

// Packs the selected islands of `objects`; the other islands of their
// texture sets stay in place as obstacles. `override` replaces the texture
// sets' pack settings.
bool pack_selected_islands(const document::Model& model, std::span<const std::size_t> objects,
                           const std::optional<document::PackSettings>& override, PackContext& context);

// Packs towards `target` (see PackTarget): one island of an object alone,
// or the selected islands of `objects` into one UDIM tile.
bool pack_islands_to_target(const document::Model& model, std::span<const std::size_t> objects,
                            const PackTarget& target, const std::optional<document::PackSettings>& override,
                            PackContext& context);

}  // namespace tv::uv::pack_tasks
