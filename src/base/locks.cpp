#include "base/locks.h"

#include <fmt/format.h>

namespace tv::base {

std::string_view message(LockError error) {
    switch (error) {
        case LockError::Poisoned: return "poisoned lock: another task failed inside";
        case LockError::WouldBlock: return "try_lock failed because the operation would block";
    }
    return "unknown lock error";
}

std::string poisoned_message(std::string_view lock_name, std::string_view operation) {
    return fmt::format("{} poisoned in {}", lock_name, operation);
}

}  // namespace tv::base
