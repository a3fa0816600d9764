#pragma once
// What the readers keep while one conversion reads its world: the world
// reader's settings and counts, the FIG and PLG readers' scales, the file
// look-up and LoadPath, and the warnings. Nothing of it is shared between
// conversions.
//
// The readers reach it through the ReadingState bound to the calling
// thread, which a ReadingBinding binds for as long as it lives: a warning
// or a file name is wanted deep inside every reader. Every thread that
// reads lines of the conversion's files binds the same one.
#include "readers/figReader.h"
#include "readers/files.h"
#include "readers/plgReader.h"
#include "readers/warnings.h"
#include "readers/worldReader.h"

struct ReadingState {
    ReaderState world;
    FigReaderState fig;
    PlgReaderState plg;
    FileState files;
    WarningState warnings;
};

// The ReadingState bound to this thread; nullptr while none is.
extern constinit thread_local ReadingState* boundReading;

// The ReadingState bound to this thread, which must have one.
[[nodiscard]] inline ReadingState& reading() { return *boundReading; }

// Binds a ReadingState, and its warnings, to the calling thread while it
// lives; the ones bound before are bound again after it.
class ReadingBinding {
  public:
    explicit ReadingBinding(ReadingState& state) noexcept
        : previous_(boundReading), previousWarnings_(boundWarnings) {
        boundReading = &state;
        boundWarnings = &state.warnings;
    }
    ~ReadingBinding() {
        boundReading = previous_;
        boundWarnings = previousWarnings_;
    }
    ReadingBinding(const ReadingBinding&) = delete;
    ReadingBinding& operator=(const ReadingBinding&) = delete;

  private:
    ReadingState* previous_;
    WarningState* previousWarnings_;
};
