// Inside the line-file layer: the read-ahead of handles and the share-mode locks.
#pragma once

#include <cstdint>
#include <memory>

// Read-ahead (plikiliniowe_bufory.cpp). A handle opened by OtwartoPlik gets a buffer of
// its own; its descriptor then stands ahead of the position that callers see by the
// bytes still unread in the buffer. Every operation of the layer other than reading a
// line first brings the descriptor back (WyrownaniePozycji).
struct BuforOdczytu {
  int fd = -1;  // -1: a free slot
  std::unique_ptr<unsigned char[]> dane;
  uint32_t poczatek = 0;  // the next unread byte
  uint32_t koniec = 0;    // the end of what was read
  uint32_t linie = 0;     // lines read since the open or the last move (PrzeczytaneLinie)
};
constexpr uint32_t RozmiarBufora = 16384;
// The buffer of fd, its RozmiarBufora bytes allocated; null for a handle without one
// (not opened by OtwartoPlik, all slots taken, or no memory for it).
BuforOdczytu *BuforUchwytu(int fd);
void PrzyjecieUchwytu(int fd);
void ZwolnienieUchwytu(int fd);
void WyrownaniePozycji(int fd);
// Counts one more line read from fd (a handle without a buffer counts none).
void PoliczenieLinii(int fd);
// Starts the count of lines again (the position moved).
void ZerowanieLiczbyLinii(int fd);
// True when bytes read ahead are still unread: the position is not at the end.
bool NieprzeczytaneWBuforze(int fd);
// End of file on the descriptor itself: the position equals the end (and stays there),
// or it is restored and false. A descriptor without a position counts as the end.
bool KoniecPliku(int fd);

// Puts the locks that tell other openers what this opener does with the file and what it
// lets them do, and checks theirs. False when the file is in use in a way that conflicts
// (the caller takes its marks off, ZdjecieBlokadWspoldzielenia, and closes fd).
bool ZalozonoBlokadyWspoldzielenia(int fd, bool czyta, bool pisze, uint8_t wspoldzielenie);

// Takes this open file's share marks off (before its handle is closed: the kernel keeps
// them while anyone else still holds the open file, however briefly).
void ZdjecieBlokadWspoldzielenia(int fd);

// Takes the appenders' lock of the file (fd open for writing), waiting a few seconds at
// most for another appender to drop it; false (errno EBUSY) when it did not. A file
// system without locks lets every appender through.
bool ZalozonoBlokadeDopisywania(int fd);
