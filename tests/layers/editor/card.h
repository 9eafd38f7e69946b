// The editor uses the platform, as it may.
#pragma once

#include "platform/base.h"
#include "morvidt.h"
