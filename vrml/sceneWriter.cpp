#include "vrml/sceneWriter.h"

void writeSegments(Output&, const Segment*) {}       // TODO(writer)
void writeSegmentBody(Output&, const Segment&) {}    // TODO(writer)
