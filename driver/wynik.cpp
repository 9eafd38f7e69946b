/*
 * Defines the one result code that the driver's steps share.
 */
#include "driver/wynik.h"

uint8_t KodWyniku = 0;
