// A driver on the framework for the two-process tests of the server link. Its settings
// come from options, its work from the steps that follow them:
//   serwer_sterownik [--message N] [--id ID] [--name NAME] [--trace] [--suspended]
//                    [--counter K] [--lines K] [--outlines K] [--register FILE] STEP...
//   available          the AVAILABLE step of start-up
//   exchange           one register exchange (0xC0, the register's number) with the
//                      simulated register of FILE on port 1, opened at the start
//   read FILE          reads every data line of FILE as the driver's input file
//   readother FILE     the same through a handle of its own
//   write FILE N       writes N data lines to FILE as the driver's output file
//   writeother FILE N  the same through a handle of its own
// It tells its progress on standard error ("exchange N", "result R" when a step ended
// with a result, "done"); standard output is the trace's.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/serwer.h"
#include "driver/start.h"
#include "driver/wymiana.h"
#include "driver/wynik.h"
#include "support/plikiliniowe.h"

namespace {

uint32_t Liczba(const char *t) { return static_cast<uint32_t>(std::strtoul(t, nullptr, 0)); }

bool Wymiana() {
  WykonanieRozkazu(0xC0, 3, 0, 0);
  if (KodWyniku != 0) return false;
  std::fprintf(stderr, "exchange %u\n", LicznikWymian);
  return true;
}

bool Odczyt(const char *nazwa, bool wlasny) {
  int inny = -1;
  int &uchwyt = wlasny ? UchwytWejscia : inny;
  if (!OtwartoPlik(&uchwyt, nazwa, TrybOdczyt)) return false;
  char linia[256];
  uint8_t zla = 0;
  while (OdczytanoZPlikuLinieDanych(uchwyt, linia, &zla)) {
  }
  ZamknieciePliku(&uchwyt);
  return true;
}

bool Zapis(const char *nazwa, uint32_t ile, bool wlasny) {
  int inny = -1;
  int &uchwyt = wlasny ? UchwytPlikuWyjscia : inny;
  if (!OtwartoPlik(&uchwyt, nazwa, TrybNowy)) return false;
  bool dobrze = true;
  for (uint32_t i = 0; i < ile && dobrze; ++i) dobrze = ZapisanoDoPlikuLinieDanych(uchwyt, "linia");
  ZamknieciePliku(&uchwyt);
  return dobrze;
}

}  // namespace

int main(int argc, char **argv) {
  ZerowanieStanuSerwera();
  ZerowanieStanuWymiany();
  KodWyniku = 0;
  std::strcpy(Sloty[0], "serwer_sterownik");
  const char *kasa = nullptr;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    const char *a = argv[i];
    const char *w = i + 1 < argc ? argv[i + 1] : "0";
    if (std::strcmp(a, "--trace") == 0) {
      SladWlaczony = true;
    } else if (std::strcmp(a, "--suspended") == 0) {
      StartWstrzymany = true;
    } else {
      ++i;
      if (std::strcmp(a, "--message") == 0) NumerKomunikatuUstawien = Liczba(w);
      else if (std::strcmp(a, "--id") == 0) IdSterownikaUstawien = Liczba(w);
      else if (std::strcmp(a, "--name") == 0) std::snprintf(Sloty[0], sizeof Sloty[0], "%s", w);
      else if (std::strcmp(a, "--counter") == 0) InterwalLicznika = Liczba(w);
      else if (std::strcmp(a, "--lines") == 0) InterwalLinii = Liczba(w);
      else if (std::strcmp(a, "--outlines") == 0) InterwalLiniiWyjscia = Liczba(w);
      else if (std::strcmp(a, "--register") == 0) kasa = w;
      else return 64;
    }
  }
  if (kasa != nullptr) {
    char wartosc[300];
    std::snprintf(wartosc, sizeof wartosc, "sim:register:%s", kasa);
    setenv("MORVIDT_COM1", wartosc, 1);
    NumerPortu = 1;
    PredkoscLinii = 9600;
    OtwarciePortu();
    if (!PortOtwarty) {
      std::fprintf(stderr, "result %d\n", Wynik::PortKasyNieOtwarty);
      return 1;
    }
  }
  for (; i < argc; ++i) {
    const char *krok = argv[i];
    bool dobrze = true;
    if (std::strcmp(krok, "available") == 0) {
      ZgloszenieDostepnosci();
    } else if (std::strcmp(krok, "exchange") == 0) {
      dobrze = Wymiana();
    } else if ((std::strcmp(krok, "read") == 0 || std::strcmp(krok, "readother") == 0) && i + 1 < argc) {
      dobrze = Odczyt(argv[i + 1], krok[4] == '\0');
      ++i;
    } else if ((std::strcmp(krok, "write") == 0 || std::strcmp(krok, "writeother") == 0) && i + 2 < argc) {
      dobrze = Zapis(argv[i + 1], Liczba(argv[i + 2]), krok[5] == '\0');
      i += 2;
    } else {
      return 64;
    }
    if (!dobrze) {
      std::fprintf(stderr, "result %d\n", KodWyniku);
      return 1;
    }
  }
  std::fprintf(stderr, "done\n");
  return 0;
}
