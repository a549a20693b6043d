/*
 * Hands every pending window-system event to Qt's loop, then returns.
 */
#include "platform/event_pump.h"

#include <QCoreApplication>

namespace kop {

void ProcessPendingEvents() { QCoreApplication::processEvents(); }

}  // namespace kop
