// A piece low in the order that reaches up: the check must name this include.
#pragma once
#include "driver/gora.h"
