// light, mlight, camera and attachview.
#include "readers/statements.h"

int handleLight(const Statement&) { return 0; }      // TODO(light)
int handleCamera(const Statement&) { return 0; }     // TODO(light)
int handleAttachview(const Statement&) { return 0; } // TODO(light)
