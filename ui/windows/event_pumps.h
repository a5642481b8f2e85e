// The window's message pumps: the event loop dispatched from inside a long
// command (the busy screen, a search that can be stopped), never from
// inside a paint, as the hooks of the program context expect them.
#pragma once

#include "program/system_helpers.h"

namespace kv {

// processAll, exceptMouse and paintOnly on the application's event loop;
// held while any widget is inside its paint event.
TMessagePumpHooks DesktopMessagePumps();

}  // namespace kv
