#include "driver/urzadzenie.h"

TDaneUrzadzenia DaneUrzadzenia;
bool LiczbaRekordowWOpisie = false;
bool SygnalizowanieBleduWeryfikacji = true;
bool UrzadzenieZnalezioneWBuforze = false;

// Placeholders until device identification lands.
bool TypWGrupie(uint8_t, int) { return false; }
bool TypNowejGeneracji(uint8_t) { return false; }
bool DopisanieUrzadzeniaDoBufora() { return true; }
void ZerowanieStanuUrzadzenia() { DaneUrzadzenia = {}; }
void ZerowanieSzczegolowychDanychOTypieUrzadzenia(TDaneUrzadzenia *dane) { *dane = {}; }
bool OdczytanieTypuUrzadzenia() { return false; }
bool OdczytanieNumeruUrzadzenia() { return false; }
void SygnalizowanieBleduWeryfikacjiNumeruUrzadzenia(bool flag) { SygnalizowanieBleduWeryfikacji = flag; }
