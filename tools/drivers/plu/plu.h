// One run of morvidt-plu from its file names to its exit report.
#pragma once

#include <cstdint>

// Starts the framework with the driver's profile and the given names in slots 1 ...
// (at most three, each at most 255 characters), dumps the articles and ends with the
// exit report. Returns KodWyniku.
uint8_t PracaSterownikaPlu(const char *const *nazwy, int liczbaNazw);
