// Placeholder so that the unit test target links until the real tests land.
#include "testSupport.h"
