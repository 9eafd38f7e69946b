// A room of the platform above another: the ports use the Windows API's room.
#pragma once

#include "platform/win/base.h"
