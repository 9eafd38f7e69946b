// Frames of the register multiplexer: the codec alone, without I/O, shared by the
// framed link of the driver framework and the simulated multiplexer.
//
// A frame on the line is the header "ZUMRA" (sent as it is) and a body sent in a 7-bit
// safe group encoding: the body is cut into groups of seven bytes, each group goes out
// as a prefix byte and its bytes, every byte with bit 7 set; the prefix (bit 7 set too)
// carries bit 7 of the group's first byte in its bit 6, of the second in bit 5, down to
// the seventh in bit 0. The body's first byte is its length on the line (this field and
// the CRC included), its last two the CRC-16/ARC of the bytes before them, low first.
//
//   command frame  length, flags, answer count, reply count, record length, 0x1B,
//                  command, data..., CRC
//   control frame  length, flags, 0, 0, 0, control code, data..., CRC
//   answer frame   length, status, data..., CRC
//
// The frame buffer holds 256 bytes: 5 of header and at most 251 of body on the line,
// which is a body of at most 219 bytes before encoding. A longer frame is refused both
// ways, so no length field makes a receiver read or write past its buffer.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr char NaglowekRamki[] = "ZUMRA";
constexpr int DlugoscNaglowka = 5;
constexpr int RozmiarRamki = 256;
constexpr int NajdluzszeCialoNaLinii = RozmiarRamki - DlugoscNaglowka;  // 251
// The shortest body that holds a length, a status and the CRC: 4 bytes, 5 on the line.
constexpr int NajkrotszeCialoNaLinii = 5;

// Flags of command and control frames.
constexpr uint8_t FlagaKanalu = 0x07;            // channel - 1
constexpr uint8_t FlagaPredkosci19200 = 0x08;    // the written speed is 19200
constexpr uint8_t FlagaDanePoPotwierdzeniu = 0x10;  // data follow an acknowledged command
constexpr uint8_t FlagaRozkazu = 0x20;           // command frame (clear in control frames)
constexpr uint8_t FlagaBrakStatusu = 0x40;       // first reply byte is not a status

// Bytes on the line of a body of `dlugoscCiala` bytes before encoding.
constexpr int DlugoscNaLinii(int dlugoscCiala) { return dlugoscCiala + (dlugoscCiala + 6) / 7; }
// The longest body before encoding that still fits the frame buffer.
constexpr int NajdluzszeCialo = 219;
static_assert(DlugoscNaLinii(NajdluzszeCialo) <= NajdluzszeCialoNaLinii &&
              DlugoscNaLinii(NajdluzszeCialo + 1) > NajdluzszeCialoNaLinii);

// One step of CRC-16/ARC (reflected polynomial 0xA001, initial 0, no final inversion).
uint16_t KrokCrc(uint16_t crc, uint8_t bajt);
uint16_t CrcBajtow(const uint8_t *bajty, size_t ile);

// A frame being built, byte by byte as it goes on the line.
struct TKoderRamki {
  uint8_t bufor[RozmiarRamki];
  int dlugosc;        // bytes in bufor
  int pozycjaGrupy;   // 0 ... 6, the next byte's place in its group
  int prefiks;        // index in bufor of the current group's prefix
  uint16_t crc;
};

// Empties the frame and puts the header in.
void PoczatekRamki(TKoderRamki &k);
// Encodes one body byte, into the CRC too when zCrc. False (the frame left as it was)
// when the buffer is full.
bool KodowanieBajtu(TKoderRamki &k, uint8_t bajt, bool zCrc);

// A whole frame from the body without its length field and CRC (`ile` bytes: the
// flags or status onwards): header, length, the bytes, CRC. False, with the frame
// empty, when the body does not fit (more than 251 bytes on the line).
bool ZbudowanieRamki(TKoderRamki &k, const uint8_t *cialo, int ile);

// A frame coming off the line, raw.
struct TOdbiorRamki {
  uint8_t surowe[RozmiarRamki];
  int dlugosc;         // raw bytes held, header included
  int dlugoscNaLinii;  // the body's length field once known, else -1
};

enum class StanOdbioru : uint8_t {
  Dalej,      // the frame goes on
  Kompletna,  // the last byte of the frame arrived
  ZaDluga,    // the length field promises more than a frame holds
  ZaKrotka,   // the length field is too short for a length, status and CRC
};

void ZerowanieOdbioru(TOdbiorRamki &o);
// Takes the next byte off the line. Until the header is whole, a byte that does not
// continue it starts the search again (taking the first place when it is a "Z", dropped
// otherwise). Once ZaDluga or ZaKrotka, the frame is over: reset before the next.
StanOdbioru PrzyjecieBajtu(TOdbiorRamki &o, uint8_t bajt);

// A received frame's body decoded.
struct TCialoRamki {
  uint8_t bajty[RozmiarRamki];
  int dlugosc;               // decoded bytes, the length field and the CRC included
  uint16_t crc;              // over every decoded byte, CRC included: 0 when sound
  bool kodowaniePoprawne;    // every byte had bit 7, unused prefix bits clear, the
                             // length field equals the line length, no empty group
};

// Decodes the body of a complete frame (after Kompletna).
void DekodowanieRamki(const TOdbiorRamki &o, TCialoRamki &c);
