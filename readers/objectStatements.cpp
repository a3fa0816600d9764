// object, polyobj, polyobj2, segment, attach, detach, position and rotate.
#include "readers/statements.h"

int handleObject(const Statement&) { return 0; }   // TODO(plg)
int handlePolyobj(const Statement&) { return 0; }  // TODO(plg)
int handlePolyobj2(const Statement&) { return 0; } // TODO(plg)
int handleSegment(const Statement&) { return 0; }  // TODO(plg)
int handleAttach(const Statement&) { return 0; }   // TODO(plg)
int handleDetach(const Statement&) { return 0; }   // TODO(plg)
int handlePosition(const Statement&) { return 0; } // TODO(plg)
int handleRotate(const Statement&) { return 0; }   // TODO(plg)
