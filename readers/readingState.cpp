/*
 * Defines the per-thread pointer that reading() dereferences and a ReadingBinding sets.
 */
#include "readers/readingState.h"

constinit thread_local ReadingState* boundReading = nullptr;
