// The editor uses the platform's Windows room, as it may.
#pragma once

#include "platform/win/base.h"
#include "morvidt.h"
