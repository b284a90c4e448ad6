#pragma once

// The island packers. Both take a PackRequest and are advanced one bounded
// step at a time on the packing task's thread until their stage is
// Complete; result() then holds the best layout found.
//
//   CpuPacker  each chart dropped onto the occupied columns of a CPU
//              raster, holes searched row by row and random candidate
//              positions where that fails
//   GpuPacker  attempts at one common scale whose charts are placed one per
//              step at the first candidate (a grid of translations, turns
//              and reflections) that the compute shaders of the packer's own
//              headless GPU device accept against an occupancy pyramid; the
//              final layout is checked again on the CPU
//
// Both share chart preparation and the checks of the request, so they
// accept the same requests and agree on what a valid layout is.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "platform/gpu/gpu.h"
#include "uv/pack/pack_types.h"

namespace tv::uv::pack {

namespace internal {
class PackSearch;
}

class Packer {
public:
    Packer(Packer&&) noexcept;
    Packer& operator=(Packer&&) noexcept;
    ~Packer();

    // One bounded unit of work; sets the stage to Complete with failure()
    // when `cancel` is set (Cancelled) or something fails.
    void step(const std::atomic<bool>& cancel);
    PackStage stage() const;
    std::optional<PackerError> failure() const;
    // The stage a failed run was in when it failed.
    PackStage failure_stage() const;
    PackProgress progress() const;
    // The index of the island being worked on (or the run failed at) and the
    // island count.
    std::size_t current_island() const;
    std::size_t island_count() const;
    // The best layout so far, complete or not; none after a failure.
    std::optional<PackResult> result() const;

protected:
    explicit Packer(std::unique_ptr<internal::PackSearch> search);
    std::unique_ptr<internal::PackSearch> search_;
};

class CpuPacker final : public Packer {
public:
    // EmptyInput, InvalidDimensions, InvalidPackingRectangle,
    // UnsupportedBackendOption (padding), MalformedTopology.
    static std::expected<CpuPacker, PackerError> create(PackRequest request);

private:
    using Packer::Packer;
};

// The GPU packer's own device.
struct GpuPackerDevice {
    gpu::Instance instance;
    gpu::Adapter adapter;
    gpu::Device device;
};

// A failed GPU packer set-up: the text, and whether the CPU packer may
// still pack the request (false when the request itself is invalid).
struct GpuPackerInitError {
    std::string message;
    bool fallback_allowed = true;
};

// A headless device labelled "GPU Packer Device" ("could not acquire a
// high-performance adapter: {}", "could not create device: {}").
std::expected<GpuPackerDevice, GpuPackerInitError> create_gpu_packer_device();

class GpuPacker final : public Packer {
public:
    // The request's checks as for the CPU packer ("invalid packer input: {}",
    // "island {} has invalid packer input: {}", no fallback), then the
    // shaders and buffers ("could not create packer state: {}", fallback).
    // `preview`, when given, is sized to the island count and receives the
    // layout in hand as the search goes.
    static std::expected<GpuPacker, GpuPackerInitError> create(PackRequest request, GpuPackerDevice device,
                                                               std::shared_ptr<PackPreview> preview = nullptr);

private:
    using Packer::Packer;
};

}  // namespace tv::uv::pack
