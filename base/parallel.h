#pragma once
// When a long list is worth handing to several threads.
#include <cstddef>

// Lists of fewer items than this (vertices or polygons read, points or
// faces written) are handled by the calling thread alone: below it,
// starting threads and handing items between them costs more than it saves
// (bench/run.sh measures the break-even point on two cores: about 200,000
// triangles).
inline constexpr std::size_t PARALLEL_MIN_ITEMS = 200000;
