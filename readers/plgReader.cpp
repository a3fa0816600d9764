#include "readers/plgReader.h"

#include "readers/lines.h"

PlgReaderState plgReader{};

void resetPlgReader() { plgReader = PlgReaderState{}; }

void setLoadScale(float sx, float sy, float sz) { plgReader.loadScale = Vector{sx, sy, sz}; }

void setLoadOffset(float ox, float oy, float oz) { plgReader.loadOffset = Vector{ox, oy, oz}; }

bool readPlgLine(char (&)[PLG_LINE_SIZE], TextInput&) { return false; } // TODO(plg)

ColorWords parseColorWords(const char*) { return ColorWords{}; } // TODO(plg)

Shape* loadPlgShape(TextInput&) { return nullptr; } // TODO(plg)
