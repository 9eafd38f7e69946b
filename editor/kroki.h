// Where the editor keeps its data on a WIRGA card, and the small reader steps the
// card commands are built from.
//
// The card is read and written in 30-byte blocks only. The editor uses the top of
// the card: the network number is the last byte of the block at 931 (card address
// 960), record i the last thirteen bytes of the block at 930 - 13*i. An item is
// changed by reading its block, patching the item and writing the whole block back,
// so the bytes below the item are rewritten exactly as they were just read.
//
// Every step returns true on success and leaves KodBledu (editor/stan.h) at 0 or, after
// a failure, at the message number 44..56 it has already converted. The two block
// reads are the exception: they leave the raw reader status code for their caller.
// Nothing is shown here; the commands decide when to call PokazanieBledu.
#pragma once

#include <cstdint>
#include <functional>

constexpr int32_t AdresBlokuNumeruSieci = 931;
constexpr uint8_t PozycjaNumeruSieci = 29;  // byte 29 of its block: card address 960
constexpr uint8_t PozycjaRekordu = 17;      // a record is bytes 17..29 of its block

// Card address of the block that ends with record i (0..15): 930 - 13*i.
constexpr int32_t AdresBlokuRekordu(int i) { return 930 - 13 * i; }

// The network number as text, "0" to "15": only the low four bits of the card byte count.
void UstawienieTekstuNumeruSieci(char (&tekst)[3], uint8_t bajt);

// The number of the reader's serial port (1 means COM1) is asked for at the start of
// every card command. The window installs a source that reads its port selector; a
// program without the window installs its own. Without one, port 1 is used.
using ZrodloNumeruPortu = std::function<uint8_t()>;
// Installs the source; returns the one it replaces.
ZrodloNumeruPortu UstawienieZrodlaNumeruPortu(ZrodloNumeruPortu zrodlo);
// The port number the next command opens.
uint8_t NumerPortuCzytnika();

// Releases the port the reader link holds, opens the chosen one and checks that a
// card is present and accessible. The port stays open after the command.
bool OtwarciePortuCzytnika();
// Reads the card status byte into BajtStatusu and tests it; the port is not touched.
bool SprawdzenieStatusuKarty();

// Plain block reads into BlokKarty (AdresBloku, PozycjaWBloku set); KodBledu gets the
// raw reader status code, not converted.
bool OdczytanieBlokuNumeruSieci();
bool OdczytanieBlokuRekordu(int i);

// Fetches: the network number byte, unmasked, into NrSieci or NrSieciWeryfikacji;
// record i into BuforRekordu.
bool OdczytanieNumeruSieci();
bool OdczytanieNumeruSieciDoWeryfikacji();
bool OdczytanieRekordu(int i);

// Stores (read, patch, write back): NrSieci to card address 960; BuforRekordu as
// record i. A failed block read skips the write.
bool ZapisanieNumeruSieci();
bool ZapisanieRekordu(int i);
