// The command's data bytes and the answer's bytes of the register exchange, shared by
// its direct branch (driver/wymiana.h) and its framed branch (driver/ramkowe.h).
#pragma once

#include <cstdint>

extern uint8_t BuforRozkazu[256];     // data byte 1 is BuforRozkazu[0]
extern uint8_t BuforOdpowiedzi[256];  // answer byte 2 lands in position 0

// A whole answer as a link hands it to the exchange: its bytes in the order the
// register sent them (first answer, then reply), valid until the next exchange.
struct TOdpowiedz {
  const uint8_t *bajty;
  unsigned dlugosc;
};
