#include "vrml/lightWriter.h"

void writeLight(Output&, const Light&) {}   // TODO(light)
void writeCamera(Output&, const Camera&) {} // TODO(light)
