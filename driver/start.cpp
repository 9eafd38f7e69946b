#include "driver/start.h"

#include "driver/lacze.h"
#include "morvidt.h"

char Sloty[4][256];
bool UzywaPlikuWyjscia = false;
bool OdczytTypuNaStarcie = false;
bool OdczytNumeruNaStarcie = false;
bool WeryfikacjaNumeru = false;
char Sciezki[5][256];
char NazwyZastrzezone[5][256];
int UchwytWejscia = -1, UchwytKonfiguracji = -1, UchwytRaportu = -1, UchwytBufora = -1,
    UchwytUstawien = -1;
bool NazywaniePlikuWRaporcie = true;
uint8_t NumerKasy = 0;
unsigned NumerPortu = 1;
uint32_t PredkoscLinii = 9600;
uint8_t RodzajMultipleksera = 0;
uint8_t KanalLinii = 1;
bool PortOtwarty = false;
bool PortPozostawiacOtwarty = false;
const char *const WersjaSterownika = "WIN 8.53";

// Placeholders until start-up lands.
void ZerowanieStanuSterownika() {}
void UstalenieNazwPlikow() {}
void StartSterownika() {}

void OtwarciePortu() {
  if (PortOtwarty && PortPozostawiacOtwarty) return;
  ZwolnieniePortu();
  PortOtwarty = OtwarcieLacza(NumerPortu, PredkoscLinii);
}

void ZwolnieniePortu() {
  if (PortOtwarty && !PortPozostawiacOtwarty) {
    ZamkniecieLacza();
    PortOtwarty = false;
  }
}

void UstawieniePozostawiacOtwartyPortSzeregowy(bool flag) {
  PortPozostawiacOtwarty = flag;
  ZwolnieniePortu();
}
