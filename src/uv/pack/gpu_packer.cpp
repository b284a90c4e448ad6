// The GPU packer's device and construction; the search is gpu_search.cpp.

#include "fmt/format.h"
#include "uv/pack/internal/gpu_search.h"
#include "uv/pack/packer.h"

namespace tv::uv::pack {

// The adapter comes from the instance and the device from the adapter; all three handles are
// returned together. A failure at either request ends the setup with that step's own error text.
std::expected<GpuPackerDevice, GpuPackerInitError> create_gpu_packer_device() {
    GpuPackerDevice out;
    out.instance = gpu::Instance(gpu::InstanceDescriptor{});
    auto adapter = out.instance.request_adapter({.power_preference = gpu::PowerPreference::HighPerformance});
    if (!adapter)
        return std::unexpected(
            GpuPackerInitError{fmt::format("could not acquire a high-performance adapter: {}", adapter.error())});
    out.adapter = *adapter;
    auto device = out.adapter.request_device({.label = "GPU Packer Device"});
    if (!device) return std::unexpected(GpuPackerInitError{fmt::format("could not create device: {}", device.error())});
    out.device = *device;
    return out;
}

// Input checks and GPU state creation happen in GpuSearch::create, which accepts a null preview.
// Its error is passed on unchanged, so the flag it sets to false for invalid input still reaches
// the caller.
std::expected<GpuPacker, GpuPackerInitError> GpuPacker::create(PackRequest request, GpuPackerDevice device,
                                                               std::shared_ptr<PackPreview> preview) {
    auto search = internal::GpuSearch::create(std::move(request), std::move(device), std::move(preview));
    if (!search) return std::unexpected(search.error());
    return GpuPacker(std::move(*search));
}

}  // namespace tv::uv::pack
