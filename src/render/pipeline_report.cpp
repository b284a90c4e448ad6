/*
 * Runs the creation of a render or compute pipeline inside a validation error scope, so a failure
 * becomes one line on standard error and one label in the caller's report. Both public overloads
 * pass a lambda to the same template, which returns the handle the device gave whether or not the
 * scope caught an error.
 */
#include "render/pipeline_report.h"

#include <fmt/format.h>

#include <cstdio>

namespace tv::render {
namespace {

// The error scope keeps the device's uncaptured-error handler from printing
// the same failure a second time.
template <class Create>
auto create_in_scope(const gpu::Device& device, const std::string& label, PipelineReport& report, Create&& create) {
    device.push_error_scope(gpu::ErrorFilter::Validation);
    auto pipeline = create();
    // Scopes nest as a stack, so this pop must pair with the push above, with no return between
    // them.
    if (auto error = device.pop_error_scope()) {
        std::fputs(fmt::format("[Viewport] pipeline \"{}\" is not drawn: {}\n", label, error->message).c_str(), stderr);
        report.failed_labels.push_back(label);
    }
    return pipeline;
}

}  // namespace

gpu::RenderPipeline create_reported_pipeline(const gpu::Device& device, const gpu::RenderPipelineDescriptor& descriptor,
                                             PipelineReport& report) {
    return create_in_scope(device, descriptor.label, report, [&] { return device.create_render_pipeline(descriptor); });
}

gpu::ComputePipeline create_reported_pipeline(const gpu::Device& device,
                                              const gpu::ComputePipelineDescriptor& descriptor,
                                              PipelineReport& report) {
    return create_in_scope(device, descriptor.label, report,
                           [&] { return device.create_compute_pipeline(descriptor); });
}

}  // namespace tv::render
