#pragma once
// One conversion's state: the scene it builds and what its readers keep.
// The driver makes one for each world it converts and binds it to the
// thread that converts it; two conversions share nothing that changes, so
// two worlds can convert side by side in one process.
#include <memory>

#include "readers/readingState.h"
#include "scene/sceneState.h"

struct Conversion {
    SceneState scene;
    ReadingState reading;
};

// Binds a Conversion's scene and reading state to the calling thread while
// it lives; what was bound before is bound again after it.
class ConversionBinding {
  public:
    explicit ConversionBinding(Conversion& conversion) noexcept
        : scene_(conversion.scene), reading_(conversion.reading) {}

  private:
    SceneBinding scene_;
    ReadingBinding reading_;
};

// A Conversion of its own, bound to the calling thread while it lives: what
// runs under it sees a process that has converted nothing. For the tests
// and tools that call the readers and the scene directly; it lives on the
// heap, as the PLG reader's colour index is large.
class FreshConversion {
  public:
    FreshConversion() : conversion_(std::make_unique<Conversion>()), bound_(*conversion_) {}
    FreshConversion(const FreshConversion&) = delete;
    FreshConversion& operator=(const FreshConversion&) = delete;
    [[nodiscard]] Conversion& conversion() { return *conversion_; }

  private:
    std::unique_ptr<Conversion> conversion_;
    ConversionBinding bound_;
};
