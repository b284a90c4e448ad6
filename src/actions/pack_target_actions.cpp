/*
 * Starts a pack of the editing objects' islands towards one chosen target, an island or a tile.
 * The request carries the object and texture set it was made for, and it is dropped without a
 * message when these no longer match the state or when there is no task context.
 */
#include "actions/internal/pack_target_actions.h"

#include <cstdint>
#include <vector>

#include "actions/internal/uv_messages.h"
#include "uv/pack_tasks/pack_task.h"
#include "view/framing.h"

namespace tv::actions::internal {
namespace {

// The viewport stage value of the UV view.
constexpr std::uint8_t kPackStage = 1;

bool target_is_valid(const appstate::AppState& state, const PackIslandTarget& m) {
    if (state.active_viewport >= state.viewports.size() || state.viewports[state.active_viewport].stage != kPackStage)
        return false;
    const auto& model = state.model;
    // The bounds test must precede the lookup below, since an active index equal to the request's
    // could still lie past the end of the list.
    if (!model.active_object || *model.active_object != m.object || m.object >= model.objects.size()) return false;
    const auto& set = model.objects[m.object].texture_set_index;
    return set && *set == m.texture_set;
}

}  // namespace

void handle_action(ActionContext& ctx, const PackIslandTarget& m) {
    if (!target_is_valid(ctx.state, m) || !ctx.tasks) return;
    // Kind 0 selects an island; every other value is taken as a tile.
    const uv::pack_tasks::PackTarget target{.kind = m.target_kind == 0 ? uv::pack_tasks::PackTarget::Kind::Island
                                                                       : uv::pack_tasks::PackTarget::Kind::Tile,
                                            .value = m.value,
                                            .object = static_cast<std::size_t>(m.object)};
    const std::vector<std::uint64_t> editing = view::editing_object_indices(ctx.state.model, true);
    const std::vector<std::size_t> objects(editing.begin(), editing.end());
    auto context = pack_context(ctx.state, *ctx.tasks);
    uv::pack_tasks::pack_islands_to_target(ctx.state.model, objects, target, std::nullopt, context);
}

}  // namespace tv::actions::internal
