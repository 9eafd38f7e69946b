#pragma once
#include "driver/dol.h"
