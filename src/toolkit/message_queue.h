#pragma once

// The shared message queue: the one toolkit structure that other threads
// (tasks, handlers) write. Its lock is held only while a message is appended
// or the list is taken out, so the frame update and the input handler wait
// for it instead of skipping their work: a skipped drain or binding pass
// would lose user input. A holder that failed (an exception escaped while it
// held the lock) leaves the list itself intact, since appending is all a
// holder does; the queue logs that once and goes on for the rest of the run.

#include <atomic>
#include <functional>
#include <vector>

#include "base/locks.h"
#include "toolkit/effects.h"

namespace tv::toolkit {

class MessageQueue {
public:
    void post(MessagePtr message);
    void post_all(std::vector<MessagePtr>&& messages);

    // Runs `fn` on the list under the lock.
    void with_lock(const std::function<void(std::vector<MessagePtr>&)>& fn);

    // Lets `append` add messages under the lock, then takes the whole list.
    std::vector<MessagePtr> take_all(const std::function<void(std::vector<MessagePtr>&)>& append = {});

private:
    base::Mutex<std::vector<MessagePtr>>::Guard acquire();

    base::Mutex<std::vector<MessagePtr>> messages_;
    std::atomic<bool> poison_logged_{false};
};

}  // namespace tv::toolkit
