#include "actions/internal/export_actions.h"

#include <memory>
#include <string>
#include <utility>

#include "formatio/export/export_request.h"
#include "toolkit/dialog_requests.h"

namespace tv::actions::internal {

namespace {

// The export's view of the desktop: the folder dialog the shell installed,
// sharing through the frame update, and the user's language.
class StateExportPlatform final : public formatio::ExportPlatform {
public:
    explicit StateExportPlatform(appstate::AppState& state) : state_(state) {}

    std::optional<std::filesystem::path> choose_folder() override {
        if (!state_.choose_export_folder) return std::nullopt;
        return state_.choose_export_folder();
    }

    std::expected<void, std::string> share_file(const std::filesystem::path& file,
                                                std::shared_ptr<const base::PrivateFolder> folder) override {
        state_.pending_file_share = toolkit::ShareFileRequest{.file = file, .folder = std::move(folder)};
        return {};
    }

    std::optional<std::string> translated(std::string_view key) override {
        const auto& translate = state_.controller.translate;
        if (!translate) return std::nullopt;
        std::string text = translate(key);
        if (text == key) return std::nullopt;
        return text;
    }

private:
    appstate::AppState& state_;
};

// A selection of exactly one object exports that object alone; otherwise
// the configuration's own selection applies.
std::optional<std::uint64_t> single_object(const ExportPayload& payload) {
    if (!payload.selection || payload.selection->size() != 1) return std::nullopt;
    return payload.selection->front();
}

void run_export(ActionContext& ctx, formatio::ExportRequest request) {
    StateExportPlatform platform(ctx.state);
    formatio::handle_export(ctx.state.model, ctx.state.notifications, platform, request);
}

}  // namespace

void handle_action(ActionContext& ctx, const Export& m) {
    run_export(ctx, {.object = single_object(m), .choose_folder = true});
}

void handle_action(ActionContext& ctx, const Share& m) { run_export(ctx, {.object = single_object(m)}); }

}  // namespace tv::actions::internal
