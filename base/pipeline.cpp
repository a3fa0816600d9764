#include "base/pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>

void OrderedPipeline::reserve(std::size_t helpers, std::size_t slots) {
    helpers_.reserve(helpers);
    made_.assign(std::max<std::size_t>(slots, 1), 0);
    helperRoom_ = helpers;
}

bool OrderedPipeline::run(PipelineSteps& steps, void (*noStorage)()) {
    const std::size_t slots = made_.size();
    if (slots == 0) return false; // no room was reserved
    std::fill(made_.begin(), made_.end(), 0);

    // All below under lock. The ordered step belongs to the thread that has
    // set taking, until it clears it.
    std::mutex lock;
    std::condition_variable canTake; // for the helpers
    std::condition_variable isMade;  // for the calling thread
    std::size_t next = 0;            // the next item that no thread has taken
    std::size_t used = 0;            // items used: item i may be taken once i < used + slots
    bool taking = false;
    bool finished = false; // the last item is taken
    bool stopped = false;  // the calling thread wants no more items
    int helpersWaiting = 0;
    bool callerWaiting = false;

    const auto mayTake = [&] { return !taking && !finished && next < used + slots; };
    // Takes the next item and makes it. Called with the lock held and
    // mayTake(); returns with the lock held.
    const auto makeNext = [&](std::unique_lock<std::mutex>& held) {
        const std::size_t item = next++;
        const std::size_t slot = item % slots;
        taking = true;
        held.unlock();
        const bool last = steps.take(item, slot);
        held.lock();
        taking = false;
        finished = last;
        // The next item may be taken: by a helper that waits, else by the
        // calling thread if it waits.
        if (helpersWaiting > 0)
            canTake.notify_one();
        else if (callerWaiting)
            isMade.notify_one();
        held.unlock();
        steps.make(item, slot);
        held.lock();
        made_[slot] = 1;
        if (callerWaiting) isMade.notify_one();
    };
    const auto help = [&] {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            ++helpersWaiting;
            canTake.wait(held, [&] { return stopped || finished || mayTake(); });
            --helpersWaiting;
            if (stopped || finished) return;
            makeNext(held);
        }
    };
    for (std::size_t h = 0; h < helperRoom_; ++h) {
        try {
            helpers_.emplace_back(help); // within the room reserved
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            if (noStorage) noStorage();
            break;
        }
    }
    const auto stop = [&] {
        {
            const std::lock_guard<std::mutex> held(lock);
            stopped = true;
        }
        canTake.notify_all();
        for (std::thread& t : helpers_) t.join();
        helpers_.clear(); // keeps the room
    };

    for (std::size_t item = 0;; ++item) {
        const std::size_t slot = item % slots;
        {
            std::unique_lock<std::mutex> held(lock);
            // While the item is not made, take and make the next one, or wait.
            while (!made_[slot]) {
                if (item >= next && finished) {
                    held.unlock();
                    stop();
                    return true;
                }
                if (mayTake()) {
                    makeNext(held);
                } else {
                    callerWaiting = true;
                    isMade.wait(held);
                    callerWaiting = false;
                }
            }
        }
        if (!steps.use(item, slot)) {
            stop();
            return false;
        }
        const std::lock_guard<std::mutex> held(lock);
        made_[slot] = 0;
        ++used;
        if (helpersWaiting > 0) canTake.notify_one();
    }
}
