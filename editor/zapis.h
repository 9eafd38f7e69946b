// Writing a card with verification, and the checks of the data to be written.
#pragma once

#include <string_view>

#include "editor/stan.h"

// Texts of the write command's own message boxes (Windows-1250).
extern const char *const KomunikatNumeruSieci;       // network number out of range
extern const char *const KomunikatRekorduWirgowego;  // a record is not 13 digits
extern const char *const KomunikatWeryfikacjiNumeruSieci;
extern const char *const KomunikatWeryfikacjiRekordu;
// The data file could not be written: the message, and a second line that the card
// itself is written and verified.
extern const char *const KomunikatZapisuDoPliku;
// The reader went away while the card was being written (KodBledu UtraconyCzytnik):
// the message, and a second line that the card may be partly written.
extern const char *const KomunikatUtratyCzytnikaPodczasZapisu;
extern const char *const KomunikatPoprawnegoZapisu;  // the one success message
extern const char *const TytulKomunikatu;            // its caption, "Komunikat..."

// A network number the card can hold: 0 to 15.
bool PoprawnyNumerSieci(int nrSieci);
// A record text as the card takes it: exactly 13 characters, each a decimal digit.
bool PoprawnyRekordWirgowy(std::string_view tekst);

// Checks the data to be written, the network number first, then the records in order;
// at the first failure shows its one message box and returns false. Otherwise makes it
// the card data (NrSieciTekst, Rekordy) and returns true. Record texts are
// Windows-1250 bytes.
bool PrzyjetoDaneKarty(int nrSieci, const std::string_view (&rekordy)[LiczbaRekordow]);

// Writes the card data to the card, item by item, and verifies it. Every failure has
// been shown when it returns false; a failure part-way leaves the items stored so far
// on the card.
bool ZapisanieKarty();
// Reads the whole card back into the verification copy, then compares it with the card
// data, the network number first. Every failure has been shown when it returns false.
bool WeryfikacjaZapisuKarty();

// The write command without its window, after PrzyjetoDaneKarty: opens the reader's
// port, writes and verifies the card, and only then saves the card data to the data
// file. Shows exactly one message box, the success message included; true when the
// card and the file were both written.
bool ZapisanoKarteIPlik();
