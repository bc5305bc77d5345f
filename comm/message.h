#pragma once

// The message value type lives in the foundation, below the client, so that the window
// library's dialogs can build group requests without the links. This header stays where the
// library's callers have always included it from.
#include "foundation/message.h"
