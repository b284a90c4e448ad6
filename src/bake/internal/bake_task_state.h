#pragma once

// What a BakeTask owns: private geometry, the output tiles and the jobs.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bake/bake.h"
#include "bake/internal/bake_job.h"
#include "base/translatable_text.h"

namespace tv::bake {

struct BakeTask::State {
    std::vector<BakeObject> objects;
    BakeContext context;
    std::string name;  // of the texture set when the bake started
    std::vector<std::unique_ptr<BakeJob>> jobs;
    std::uint64_t texture_set_id = 0;
    std::size_t texture_set_index = 0;  // where the set was; a hint only
    std::array<std::int32_t, 2> resolution = {0, 0};
    std::size_t current_job = 0;
    base::TranslateKey translate;  // the UI language of the progress and notices
};

}  // namespace tv::bake
