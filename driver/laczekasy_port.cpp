// The register's port as a run owns it: opened at start-up with the run's port
// settings, released by SUSPEND and opened again by RESUME, kept open between runs when
// the driver asks for that.
#include <cstdint>

#include "driver/laczekasy.h"
#include "driver/stanprzebiegu.h"
#include "morvidt.h"

bool PortOtwarty = false;
bool PortPozostawiacOtwarty = false;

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

void ZerowanieStanuPortu() {
  if (PortOtwarty) ZamkniecieLacza();
  PortOtwarty = PortPozostawiacOtwarty = false;
}
