#pragma once

// The attribute codes are the foundation's (foundation/attribute_codes.def), so that the window
// library and the programs that watch a server name them too; the client's files include them
// from here.
#include "foundation/attribute_codes.h"
