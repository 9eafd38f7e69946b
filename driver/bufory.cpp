/*
 * Defines the shared exchange buffers, zeroed at start as static storage.
 */
#include "driver/bufory.h"

uint8_t BuforRozkazu[256];
uint8_t BuforOdpowiedzi[256];
