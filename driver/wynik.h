// The framework's result code: 0 while all is well, otherwise the number of the first
// failure (support/kodywyniku.h). Every step sets it only when it fails; sequences
// test it after every step and stop at the first value other than 0.
#pragma once

#include <cstdint>

#include "support/kodywyniku.h"

extern uint8_t KodWyniku;
