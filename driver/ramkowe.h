// The framed multiplexer link: the command exchange inside frames with a header, a
// 7-bit-safe group encoding and a CRC (support/ramka.h), and the link's recovery by
// control frames. Every result is a KodWyniku value.
//
// Frames go over the register link's byte layer (driver/laczekasy.h), the line running at
// 19200 bit/s whatever speed the configuration writes; before a frame is sent, what is
// left in the input from an answer given up on is dropped. An answer frame is read byte
// by byte with time-outs of its own: its header must have come within the byte layer's
// receive time-out (1 s) for each phase of the register's answer (a first answer, a
// reply; at least one) plus the wire time of the register's bytes at the written speed
// (300 bit/s at the least), since the multiplexer talks to the register first, and
// bytes before the header do not shorten that wait; once the header is whole, each
// further byte may take 250 ms. A frame that does not start or stops coming ends with
// 33, and the line is then kept (locked) until it has been quiet for as long as the
// answer wait, what arrives meanwhile dropped: an answer that comes too late must not
// be taken by the next frame, this driver's or another's on the same multiplexer.
// The receiver stops a babbling line too:
// a frame not complete within 1024 bytes (four frames' worth of garbage and header
// characters) ends with 33 as well. A length
// field that promises more than a frame holds (251 bytes on the line), or less than a
// length, a status and a CRC, ends the frame at once as a damaged one (34). A command
// or control frame too long to send (data that make more than 251 body bytes on the
// line) is refused before anything is sent, with 20: it cannot be sent.
#pragma once

#include <cstdint>

#include "driver/bufory.h"  // TOdpowiedz

// Link settings, from the register's configuration line.
extern bool TrybRamkowy;                // the register hangs on a framed multiplexer
extern uint8_t KanalMultipleksera;      // 1 ... 8
extern uint32_t PredkoscZadana;         // the speed written in the configuration
extern char HasloMultipleksera[9];      // 8 characters
extern char NoweHaslo[9];               // 8 characters, a password being set
extern uint8_t LimitPowtorzen;
extern uint16_t SlowoLacza;
extern uint8_t BajtSterujacy;

// An answer arrived in two parts and its second part is awaited.
extern bool Kontynuacja;
// At least one byte of the current answer frame arrived.
extern bool CosOdebrano;

// Control codes.
constexpr uint8_t SterowanieTekst = 1;        // read the multiplexer text
constexpr uint8_t SterowanieNoweHaslo = 2;    // set the password (NoweHaslo)
constexpr uint8_t SterowanieHaslo = 3;        // the password (HasloMultipleksera)
constexpr uint8_t SterowanieSlowo4 = 4;       // SlowoLacza, on status bit 5
constexpr uint8_t SterowanieSlowo5 = 5;       // SlowoLacza, on status bit 6
constexpr uint8_t SterowaniePowtorzenie = 6;  // send the last answer again
constexpr uint8_t SterowanieBajt = 7;         // one control byte (BajtSterujacy)
constexpr uint8_t SterowanieDrugaCzesc = 8;   // send the answer's second part

// The exchange's framed branch: sends the command (escape, `rozkaz` and the data bytes
// of BuforRozkazu) in one frame and receives the answer frame, recovering as the link
// does. On 0 the whole answer is OdebranaOdpowiedz().
void WymianaRamkowa(uint8_t rozkaz, uint8_t dlugoscOdpowiedzi, uint8_t dlugoscDanych,
                    uint8_t dlugoscRepliki, uint8_t dlugoscRekordu, bool brakStatusu);
// The data of the last good answer frame (joined with its first part, for an answer
// in two parts): the multiplexer carried the whole conversation with the register,
// so its answer arrives whole. They lie in BuforOdpowiedzi, which the exchange reads
// them into in place.
TOdpowiedz OdebranaOdpowiedz();

// The link's steps, for the exchange above and the control operations below.
// Builds a command frame (rozkaz != 0: escape and rozkaz) or a control frame (kod)
// with `dlugoscDanych` bytes of BuforRozkazu and sends it.
void WyslanieRamki(bool sterujaca, uint8_t rozkazLubKod, uint8_t dlugoscOdpowiedzi,
                   uint8_t dlugoscDanych, uint8_t dlugoscRepliki, uint8_t dlugoscRekordu,
                   bool danePoPotwierdzeniu, bool brakStatusu);
// Receives one answer frame: its data become the received data, or KodWyniku says why
// not.
void OdebranieRamki();
// One control exchange (code 1 ... 8; another code: 36, nothing sent).
void WymianaSterujaca(uint8_t kod);
// A control exchange with the link's recovery.
void PowtarzanaWymianaSterujaca(uint8_t kod);
// The recovery step after a failed frame exchange, on the result in KodWyniku.
void ObslugaBleduRamki();

// The multiplexer's text (control code 1): its first 12 data bytes, up to a zero
// byte, into tekst (13 characters with the terminating zero). Empty on a failure.
void OdczytanieTekstuMultipleksera(char tekst[13]);
// Sets the multiplexer's password to NoweHaslo (control code 2); on success NoweHaslo
// becomes HasloMultipleksera.
void UstawienieHaslaMultipleksera();
// Sends BajtSterujacy to the multiplexer (control code 7).
void WyslanieBajtuSterujacego();

// Back to the state of a new run (part of ZerowanieStanuSterownika).
void ZerowanieStanuRamkowego();
