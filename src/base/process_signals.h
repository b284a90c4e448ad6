#pragma once

// Signal dispositions the program sets once at start-up.

namespace tv::base {

// Ignores SIGXFSZ: a write past the file-size limit then fails with EFBIG
// and the save reports an error, instead of the signal killing the process
// and the unsaved model with it.
void ignore_file_size_signal();

}  // namespace tv::base
