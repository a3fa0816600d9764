#include "readers/figReader.h"

#include "readers/statements.h"

FigReaderState figReader{};

void resetFigReader() { figReader = FigReaderState{}; }

void setFigureScale(float x, float y, float z) { figReader.figureScale = Vector{x, y, z}; }

Segment* readFigure(TextInput&, Segment*, std::string_view) { return nullptr; } // TODO(fig)

void readFigureStatement(std::string_view, Segment*, std::string_view) {} // TODO(fig)

int handleFigure(const Statement&) { return 0; } // TODO(fig)
