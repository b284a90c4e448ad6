#include "base/process_signals.h"

#include <csignal>

namespace tv::base {

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace tv::base
