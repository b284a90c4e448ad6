#pragma once

// The document files use the shared replace-by-rename writer of base.

#include "base/atomic_file.h"

namespace tv::document {

using base::AtomicFileWriter;

}  // namespace tv::document
