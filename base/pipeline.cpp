#include "base/pipeline.h"

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

void OrderedPipeline::reserve(std::size_t helpers, std::size_t slots) {
    helpers_.reserve(helpers);
    stacks_.reserve(helpers);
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
    using Help = std::remove_cvref_t<decltype(help)>;
    const auto start = [](void* helping) -> void* {
        (*static_cast<const Help*>(helping))();
        return nullptr;
    };
    for (std::size_t h = 0; h < helperRoom_; ++h) {
        void* const stack = mmap(nullptr, HELPER_STACK, PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (stack == MAP_FAILED) {
            if (noStorage) noStorage();
            break;
        }
        // The lowest page stays unmapped: a stack that overflows faults.
        (void)mprotect(stack, GUARD_PAGE, PROT_NONE);
        pthread_attr_t attributes;
        int refused = pthread_attr_init(&attributes);
        if (refused == 0) {
            refused = pthread_attr_setstack(&attributes, stack, HELPER_STACK);
            if (refused == 0)
                refused = pthread_create(&helpers_.emplace_back(), &attributes, start,
                                         const_cast<void*>(static_cast<const void*>(&help)));
            (void)pthread_attr_destroy(&attributes);
        }
        if (refused != 0) {
            if (helpers_.size() > stacks_.size()) helpers_.pop_back();
            (void)munmap(stack, HELPER_STACK);
            break;
        }
        stacks_.push_back(stack); // within the room reserved
    }
    const auto stop = [&] {
        {
            const std::lock_guard<std::mutex> held(lock);
            stopped = true;
        }
        canTake.notify_all();
        for (const pthread_t t : helpers_) (void)pthread_join(t, nullptr);
        // The stacks are given back at once, not kept for later threads.
        for (void* const stack : stacks_) (void)munmap(stack, HELPER_STACK);
        helpers_.clear(); // keeps the room
        stacks_.clear();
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
