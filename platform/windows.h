// Stand-in for the 16-bit Windows services the bootstrap calls, on a POSIX host.
// One header per library: kernel (modules, programs, directories, clock), user (windows,
// message box, text), messages (the queue and the wait), gdi (brushes and painting).
#pragma once

#include "platform/windows/gdi.h"
#include "platform/windows/kernel.h"
#include "platform/windows/messages.h"
#include "platform/windows/user.h"
