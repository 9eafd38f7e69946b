// Result numbers and messages of the editor: KodBledu (editor/stan.h) as the user
// sees it.
#pragma once

#include <cstdint>

// Error number of an index of the shared message numbering (the index is read as a
// signed byte). 0..62 map to themselves.
uint8_t NumerBledu(int8_t indeks);

// Turns a fresh nonzero KodBledu (reader status 1..9 or card status 10..13) into its
// message number (+43); a reader failure on a port whose device has gone becomes
// UtraconyCzytnik (58) instead. Returns true when an error is pending. Call exactly once per
// fresh result: a second call would add 43 again.
bool PrzeliczenieKoduCzytnika();

// The Windows-1250 text of a message number; empty when the number has none.
const char *OpisBledu(uint8_t numer);

// One task-modal box, caption "BŁĄD", error icon, OK: the text of KodBledu.
void PokazanieBledu();

// Caption of every failure box: "BŁĄD" in Windows-1250.
extern const char *const TytulBledu;
