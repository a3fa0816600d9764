#pragma once
// The segment forest as nested Separators.
struct Output;
struct Segment;

void writeSegments(Output& out, const Segment* first);
void writeSegmentBody(Output& out, const Segment& segment);
