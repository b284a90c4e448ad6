#include "toolkit/message_queue.h"

#include "base/log.h"

namespace tv::toolkit {

base::Mutex<std::vector<MessagePtr>>::Guard MessageQueue::acquire() {
    auto guard = messages_.lock();
    if (guard) return std::move(*guard);
    if (!poison_logged_.exchange(true)) {
        base::log_error("[MessageQueue] {}; keeping its messages and going on",
                        base::poisoned_message("MessageQueue Mutex", "a message post"));
    }
    return messages_.lock_ignoring_poison();
}

void MessageQueue::post(MessagePtr message) {
    auto guard = acquire();
    guard->push_back(std::move(message));
}

void MessageQueue::post_all(std::vector<MessagePtr>&& messages) {
    if (messages.empty()) return;
    auto guard = acquire();
    for (MessagePtr& m : messages) guard->push_back(std::move(m));
    messages.clear();
}

void MessageQueue::with_lock(const std::function<void(std::vector<MessagePtr>&)>& fn) {
    auto guard = acquire();
    fn(*guard);
}

std::vector<MessagePtr> MessageQueue::take_all(const std::function<void(std::vector<MessagePtr>&)>& append) {
    auto guard = acquire();
    if (append) append(*guard);
    std::vector<MessagePtr> out;
    out.swap(*guard);
    return out;
}

}  // namespace tv::toolkit
