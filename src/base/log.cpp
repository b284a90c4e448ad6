#include "base/log.h"

#include <cstdio>
#include <string>

namespace tv::base {
namespace {

void write_line(std::FILE* stream, std::string_view line) {
    std::string buffer;
    buffer.reserve(line.size() + 1);
    buffer.append(line);
    buffer.push_back('\n');
    std::fwrite(buffer.data(), 1, buffer.size(), stream);
    std::fflush(stream);
}

}  // namespace

void write_stdout_line(std::string_view line) { write_line(stdout, line); }
void write_stderr_line(std::string_view line) { write_line(stderr, line); }

}  // namespace tv::base
