#pragma once

#include <string>
#include <string_view>

#include "document/task.h"

namespace tv::document {

// Sets the process-wide failure text for one test and restores the English
// default afterwards. `translated` stands for the shell's catalog text.
class ScopedFailureText {
public:
    explicit ScopedFailureText(bool translated) {
        if (!translated) return;
        set_task_failure_text([](std::string_view title, std::string_view reason) {
            return std::string(title) + " | " + std::string(reason);
        });
    }
    ~ScopedFailureText() { set_task_failure_text(nullptr); }
    ScopedFailureText(const ScopedFailureText&) = delete;
    ScopedFailureText& operator=(const ScopedFailureText&) = delete;
};

}  // namespace tv::document
