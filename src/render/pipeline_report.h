#pragma once

// Building pipelines without aborting the viewport: a shader that does not
// compile or a pipeline that fails validation is printed once on standard
// error with the pipeline's label; the pipeline handle stays invalid, its
// draws are skipped, and everything else is still drawn.

#include <string>
#include <vector>

#include "platform/gpu/gpu.h"

namespace tv::render {

struct PipelineReport {
    std::vector<std::string> failed_labels;  // in creation order
};

gpu::RenderPipeline create_reported_pipeline(const gpu::Device& device, const gpu::RenderPipelineDescriptor& descriptor,
                                             PipelineReport& report);
gpu::ComputePipeline create_reported_pipeline(const gpu::Device& device,
                                              const gpu::ComputePipelineDescriptor& descriptor, PipelineReport& report);

}  // namespace tv::render
