#pragma once

// A check of a dialog as it is shown: every control of its template is there, lies inside the
// dialog and overlaps no other control (a group box holds the controls that lie wholly inside
// it).

#include "xvt/resource.h"
#include "xvt/xvt.h"

namespace kestrel::testing {

void ExpectLaidOut(WINDOW dialog, const xvt_res::DialogTemplate& layout);

}  // namespace kestrel::testing
