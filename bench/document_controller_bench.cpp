// Collecting one learned-inference response: the identity checks and the
// comparison of the object's mesh with the request's snapshot (positions bit
// for bit, connectivity and seams), which is linear in the mesh size and
// runs on the main thread in the frame that receives the response. Swept
// over grid meshes of about 1k to 250k faces.

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>

#include "inference/requests/inference_requests.h"
#include "support/mesh_builders.h"

namespace {

using namespace tv::inference::requests;
using namespace tv::document;

class OneResponseChannel final : public InferenceChannel {
public:
    std::expected<std::uint64_t, std::string> submit(InferenceRequest) override { return ++id; }
    std::optional<InferenceResponse> try_receive() override {
        if (!pending) return std::nullopt;
        return std::exchange(pending, std::nullopt);
    }
    bool worker_alive() const override { return true; }

    std::uint64_t id = 0;
    std::optional<InferenceResponse> pending;
};

void BM_CollectFillResponse(benchmark::State& state) {
    const auto side = static_cast<std::uint32_t>(state.range(0));
    Model model;
    model.objects.emplace_back();
    model.objects[0].editmesh.source_mesh = tv::test_support::grid(side, side);
    model.active_object = 0;
    OneResponseChannel channel;
    tv::base::Notifications notifications;
    InferenceFrame frame;
    frame.wanted = InferenceKind::Fill;
    frame.has_active_viewport = true;
    for (auto _ : state) {
        state.PauseTiming();
        InferenceRequests requests;
        set_prediction(model.objects[0], std::nullopt);
        requests.submit(model, frame, channel);
        channel.pending =
            InferenceResponse{channel.id, InferenceKind::Fill, InferencePrediction{InferenceKind::Fill, nullptr}};
        state.ResumeTiming();
        benchmark::DoNotOptimize(requests.collect(model, InferenceKind::Fill, channel, notifications));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(side) * side);
}
BENCHMARK(BM_CollectFillResponse)->Arg(32)->Arg(128)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace
