// The window system's message pump, for code that keeps the window alive
// while it works on the window's own thread.
#pragma once

namespace kop {

// Lets the window system handle every pending event, then returns.
void ProcessPendingEvents();

}  // namespace kop
