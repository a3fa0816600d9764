/*
 * Splits a count of items into nearly equal ranges for helper threads and the calling one.
 */
#include "scene/parallel.h"

#include <algorithm>
#include <thread>
#include <vector>

void forEachRange(int threads, std::size_t count,
                  const std::function<void(std::size_t, std::size_t)>& work) {
    const std::size_t parts =
        std::max<std::size_t>(1, std::min(count, static_cast<std::size_t>(std::max(threads, 1))));
    // 10 items in 3 parts get the bounds 0, 3, 6 and 10. For count 0, work(0, 0) still runs once.
    const auto bound = [&](std::size_t part) { return count * part / parts; };
    std::vector<std::thread> helpers;
    helpers.reserve(parts - 1);
    for (std::size_t part = 1; part < parts; ++part)
        helpers.emplace_back([&, part] { work(bound(part), bound(part + 1)); });
    work(0, bound(1));
    for (std::thread& t : helpers) t.join();
}
