#pragma once
// Work that threads share: one range of items each.
#include <cstddef>
#include <functional>

// Runs work(begin, end) on consecutive ranges that together cover
// [0, count), one range a thread, on up to `threads` threads (the calling
// thread among them); returns when every range is done. Ranges are
// independent, so the results do not depend on the number of threads.
void forEachRange(int threads, std::size_t count,
                  const std::function<void(std::size_t, std::size_t)>& work);
