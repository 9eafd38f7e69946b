// Reading a card: the network number and the sixteen records into the card data
// (NrSieciTekst, Rekordy in editor/stan.h).
#pragma once

// Reads the whole card into the card data, with a status test before every block so
// that a card pulled out half-way is noticed at the next item. 0 when the whole card
// was read; any other value means a failure that has already been shown. The card data
// is overwritten item by item, so after a failure it may hold a partly read card.
int OdczytanieKarty();

// The read command without its window: opens the reader's port and reads the card.
// True when the card data holds the whole card; every failure has been shown (one
// message box).
bool OdczytanoKarte();
