// Why a card command failed and what to do next, in Polish, for the window: the words
// a failure box adds under the system's own text. morvidt-cli says the same in English
// on its second line; here it is told to a person at a shop's desk.
#pragma once

#include <string>

// The lines (Windows-1250) to put under the failure box whose text is `tekst`, shown
// now for the editor's last result (KodBledu) and the reader's port as it was last
// opened on this thread; empty when the text says all there is to say (a field check).
std::string PowodKomunikatu(const char *tekst);

// Where the reader's port pointed, for such lines: "Port 1: /dev/ttyUSB0 (zmienna
// MORVIDT_COM1)." and the device it resolved to; empty before the first opening.
std::string OpisPortuCzytnika();
