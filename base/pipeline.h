#pragma once
// An ordered pipeline: items 0, 1, 2, ... are made by several threads at
// once, each into a slot of fixed storage that the caller had up front, and
// used by the calling thread one after the other in their order, so that
// what comes of them is the same however many threads make them.
//
// The making of an item has two steps: take, which runs one thread at a
// time and in the items' order (reading the next lines of an input), then
// make, which runs on several threads at once (parsing those lines,
// formatting a block of text). At most as many items as there are slots
// are in flight, taken but not yet used: the making never runs further
// ahead of the use than that. The calling thread, while the item it is to
// use is not made, takes and makes the next one itself; with no helper
// thread at all it makes every item, in order.
#include <pthread.h>

#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

// What the pipeline does with item `item` in slot `slot` (item % the number
// of slots).
class PipelineSteps {
  public:
    // The ordered part of the making; true when no item follows this one.
    virtual bool take(std::size_t item, std::size_t slot) = 0;
    // The rest of the making, on any thread.
    virtual void make(std::size_t item, std::size_t slot) = 0;
    // The made item, on the calling thread in the items' order; false stops
    // the pipeline (no later item is used).
    virtual bool use(std::size_t item, std::size_t slot) = 0;

  protected:
    ~PipelineSteps() = default;
};

class OrderedPipeline {
  public:
    // Room for up to helpers threads besides the calling one and for slots
    // items in flight (at least 1). Throws std::bad_alloc when storage runs
    // out: the caller runs it under its own storage guard, and without the
    // room does the work on the calling thread in its own way.
    void reserve(std::size_t helpers, std::size_t slots);

    // Runs steps until the item that take calls the last is used, or use
    // says false (then false). The helper threads end before it returns. A
    // thread that the operating system refuses is one helper fewer; when the
    // refusal is for want of storage for its stack, noStorage (if given) is
    // called.
    bool run(PipelineSteps& steps, void (*noStorage)() = nullptr);

  private:
    // The helpers run on stacks of HELPER_STACK bytes of the pipeline's
    // own, unmapped as soon as they end: what they do needs little, and
    // the system's stacks, of the size of the stack limit (8 MiB, or more)
    // each and kept for later threads after they end, would take room from
    // the address space under a limit on it (ulimit -v).
    static constexpr std::size_t HELPER_STACK = 512 * 1024;
    static constexpr std::size_t GUARD_PAGE = 4096;
    std::vector<pthread_t> helpers_;
    std::vector<void*> stacks_;
    std::vector<unsigned char> made_; // a slot's item is made and not yet used
    std::size_t helperRoom_ = 0;
};

// The pipeline over three callables of the signatures of PipelineSteps.
template <class Take, class Make, class Use>
bool runPipeline(OrderedPipeline& pipeline, Take&& take, Make&& make, Use&& use,
                 void (*noStorage)() = nullptr) {
    struct Steps final : PipelineSteps {
        std::remove_reference_t<Take>& take_;
        std::remove_reference_t<Make>& make_;
        std::remove_reference_t<Use>& use_;
        Steps(std::remove_reference_t<Take>& t, std::remove_reference_t<Make>& m,
              std::remove_reference_t<Use>& u)
            : take_(t), make_(m), use_(u) {}
        bool take(std::size_t item, std::size_t slot) override { return take_(item, slot); }
        void make(std::size_t item, std::size_t slot) override { make_(item, slot); }
        bool use(std::size_t item, std::size_t slot) override { return use_(item, slot); }
    };
    Steps steps(take, make, use);
    return pipeline.run(steps, noStorage);
}
