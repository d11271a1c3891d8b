// The program's icon resource 100, shown in the progress window.
#pragma once

#include "platform/windows/user.h"

constexpr uint16_t kIcon100Id = 100;
extern const IconImage kIcon100;
