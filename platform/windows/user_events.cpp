// The window system's events, serviced by the message queue.
#include "platform/windows/user.h"

bool PumpWindowEvents() {
  return false;
}

int WindowSystemFd() {
  return -1;
}
