/*
 * Compares whole error texts, so any change of wording shows. One function gets the path from its
 * caller and runs over a table of literals; the other gets only a descriptor, so its test makes a
 * real temporary file and expects that file's name back. Error numbers are passed in, so no call
 * has to fail first.
 */
#include "base/system_error.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

namespace tv::base {
namespace {

TEST(SystemError, TextNamesOperationPathAndReason) {
    struct Row {
        const char* name;
        const char* operation;
        const char* path;
        int error_number;
        const char* expected;
    };
    const Row rows[] = {
        {"with path", "open", "/data/model.tv3", ENOENT, "cannot open /data/model.tv3: No such file or directory"},
        {"phrase", "rename over", "/data/a b.tv3", EACCES, "cannot rename over /data/a b.tv3: Permission denied"},
        {"no path", "read", "", EIO, "cannot read: Input/output error"},
        {"unknown errno", "write", "/x", 99999, "cannot write /x: Unknown error 99999"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(system_error_text(row.operation, row.path, row.error_number), row.expected);
    }
}

TEST(SystemError, DescriptorTextNamesTheOpenFile) {
    std::string name = (std::filesystem::temp_directory_path() / "tv_system_error_XXXXXX").string();
    // mkstemp writes the chosen name over the six X characters in place, so name holds the real
    // path when the texts are compared.
    const int fd = ::mkstemp(name.data());
    ASSERT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(descriptor_error_text("write", fd, ENOSPC), "cannot write " + name + ": No space left on device");
    ::close(fd);
    ::unlink(name.c_str());
    // No open file stands behind -1, so the text falls back to the number.
    EXPECT_EQ(descriptor_error_text("read", -1, EBADF), "cannot read descriptor -1: Bad file descriptor");
}

}  // namespace
}  // namespace tv::base
