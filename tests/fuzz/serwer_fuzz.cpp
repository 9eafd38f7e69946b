// The server link's driver and server sides on arbitrary broadcast messages, as any
// program on the session bus can post them: any message number, identity and second
// parameter. The file stands in for the bus (a queue of the fuzzed messages) and for
// the framework around the link, so that only the link's decisions run, checked
// against a model: a driver takes only the commands of its own number and identity,
// answers each with its report, stops the exchange with 56 on a break and with 54 on an
// unknown command, and waits while suspended; the server side takes only reports. Other
// window messages are dispatched, at most one below and one above the link's number
// per look, never one of the link's number or number 0.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "driver/powod.h"
#include "driver/serwer.h"
#include "driver/start.h"
#include "driver/wymiana.h"
#include "driver/wynik.h"
#include "platform/win/winmessages.h"
#include "support/debug.h"
#include "support/plikiliniowe.h"

// The framework around the link.
uint8_t KodWyniku = 0;
uint32_t LicznikWymian = 0;
char Sloty[4][256];
int UchwytWejscia = -1, UchwytKonfiguracji = -1, UchwytRaportu = -1, UchwytBufora = -1, UchwytUstawien = -1;
int UchwytPlikuWyjscia = -1;
void (*RaportLiczbyLiniiHak)(int, uint8_t) = nullptr;

namespace {

void Wymagane(bool warunek) {
  if (!warunek) __builtin_trap();
}

struct Wyslany {
  uint32_t numer, pierwszy, drugi;
  bool operator==(const Wyslany &) const = default;
};

std::deque<win::MSG> kolejka;
std::vector<Wyslany> wyslane;
int otwarcia = 0, zwolnienia = 0, obsluzone = 0, oczekiwania = 0;

bool WZakresie(uint32_t n, win::UINT low, win::UINT high) { return (low == 0 && high == 0) || (n >= low && n <= high); }

win::MSG Komunikat(uint32_t numer, uint32_t pierwszy, uint32_t drugi) {
  win::MSG m{};
  m.hwnd = win::HWND_BROADCAST;
  m.message = numer;
  m.wParam = pierwszy;
  m.lParam = static_cast<int32_t>(drugi);  // a LONG, sign-extended
  return m;
}

bool Polecenie(const win::MSG &m) {
  const int8_t kod = static_cast<int8_t>(m.lParam & 0xFF);
  return m.message == IdKomunikatu && static_cast<uint32_t>(m.wParam) == IdSterownika && kod >= 'a' && kod <= 'z';
}


}  // namespace

void OtwarciePortu() { ++otwarcia; }
void ZwolnieniePortu() { ++zwolnienia; }
bool PrzerwanieSygnalem() { return false; }
int Printf(const char *, ...) { return 0; }
uint32_t IdentyfikatorProcesu() { return 4242; }
// The reason of a failure and the notices go to a person; here they go nowhere.
void UstawieniePowodu(const char *, ...) {}
void Zawiadomienie(const char *, ...) {}

namespace win {

// The bus is always there: what it carries is the fuzzer's.
BOOL OpenBroadcastQueue() { return TRUE; }
BOOL FilterBroadcastQueue(UINT) { return TRUE; }
BOOL FilterBroadcastQueuePoster(const char *) { return TRUE; }
DWORD GetLastError() { return 0; }

BOOL PostMessageA(HWND okno, UINT numer, WPARAM pierwszy, LPARAM drugi) {
  Wymagane(okno == HWND_BROADCAST);
  Wymagane(pierwszy <= 0xFFFFFFFFu);
  wyslane.push_back({numer, static_cast<uint32_t>(pierwszy), static_cast<uint32_t>(drugi)});
  return TRUE;
}

BOOL PeekMessageA(LPMSG msg, HWND, UINT low, UINT high, UINT usun) {
  Wymagane(usun == PM_REMOVE || usun == PM_NOREMOVE);
  for (auto i = kolejka.begin(); i != kolejka.end(); ++i) {
    if (!WZakresie(i->message, low, high)) continue;
    *msg = *i;
    if (usun == PM_REMOVE) kolejka.erase(i);
    return TRUE;
  }
  return FALSE;
}

// Messages of other numbers, 0 included, are the process's own windows' to handle.
LRESULT DispatchMessageA(const MSG *msg) {
  Wymagane(msg->message != IdKomunikatu);
  ++obsluzone;
  return 0;
}

// A suspended driver waits; once it has no command left, the server resumes it.
BOOL WaitMessage() {
  ++oczekiwania;
  Wymagane(oczekiwania < 1000);
  bool polecenie = false;
  for (const auto &m : kolejka) polecenie = polecenie || Polecenie(m);
  if (!polecenie) kolejka.push_back(Komunikat(IdKomunikatu, IdSterownika, 'r'));
  return TRUE;
}

}  // namespace win

namespace {

// The driver side's model: one poll over the commands, in their order.
struct ModelSterownika {
  std::deque<uint8_t> polecenia;
  bool wstrzymany = false;
  std::vector<Wyslany> raporty;
  uint8_t kod = 0;

  void Raport(char c, uint32_t wartosc) {
    if (wartosc > 0xFFFFFF) wartosc = 0xFFFFFF;
    raporty.push_back({IdKomunikatu, IdSterownika, static_cast<uint32_t>(c) | wartosc << 8});
  }

  void Obsluga() {
    for (;;) {
      if (!polecenia.empty()) {
        const uint8_t p = polecenia.front();
        polecenia.pop_front();
        switch (p) {
          case 'a': Raport('A', 0); break;
          case 'b': kod = Wynik::PrzerwanieSerwera; Raport('B', 0); return;
          case 'c': Raport('C', LicznikWymian); break;
          case 'l': Raport('L', LicznikLinii); break;
          case 'o': Raport('O', LicznikLiniiWyjscia); break;
          case 's': wstrzymany = true; Raport('S', 0); break;
          case 'r': wstrzymany = false; Raport('R', 0); break;
          default: kod = Wynik::NieznanyRozkazSerwera; return;
        }
      }
      if (!wstrzymany) return;
      // Suspended with nothing left: the server resumes it.
      if (polecenia.empty()) polecenia.push_back('r');
    }
  }
};

uint32_t Numer(FuzzedDataProvider &dane) {
  switch (dane.ConsumeIntegralInRange(0, 4)) {
    case 0: return IdKomunikatu;
    case 1: return IdKomunikatu - 1;
    case 2: return IdKomunikatu + 1;
    case 3: return 0;
    default: return dane.ConsumeIntegral<uint32_t>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider dane(data, size);
  kolejka.clear();
  wyslane.clear();
  otwarcia = zwolnienia = obsluzone = oczekiwania = 0;
  ZerowanieStanuSerwera();
  static constexpr uint32_t kNumery[] = {1, 2, 49152, 0x7FFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF};
  IdKomunikatu = dane.ConsumeBool() ? dane.PickValueInArray(kNumery) : dane.ConsumeIntegralInRange<uint32_t>(1, 0xFFFFFFFF);
  IdSterownika = dane.ConsumeBool() ? 4242 : dane.ConsumeIntegral<uint32_t>();
  LicznikWymian = dane.ConsumeIntegral<uint32_t>();
  LicznikLinii = dane.ConsumeIntegral<uint32_t>();
  const bool stronaSerwera = dane.ConsumeBool();

  ModelSterownika model;
  while (dane.remaining_bytes() > 0 && kolejka.size() < 64) {
    const uint32_t numer = Numer(dane);
    const uint32_t pierwszy = dane.ConsumeBool() ? IdSterownika : dane.ConsumeIntegral<uint32_t>();
    uint32_t drugi = dane.ConsumeIntegral<uint32_t>();
    if (dane.ConsumeBool()) drugi = (drugi & ~0xFFu) | static_cast<uint8_t>("abclosrzABCLOSR\x80"[drugi % 16]);
    kolejka.push_back(Komunikat(numer, pierwszy, drugi));
    if (Polecenie(kolejka.back())) model.polecenia.push_back(static_cast<uint8_t>(drugi & 0xFF));
  }

  if (stronaSerwera) {
    // The server takes every report, of any driver, in order, and nothing else.
    std::vector<win::MSG> raporty;
    for (const auto &m : kolejka) {
      const int8_t kod = static_cast<int8_t>(m.lParam & 0xFF);
      if (m.message == IdKomunikatu && kod >= 'A' && kod <= 'Z') raporty.push_back(m);
    }
    for (const auto &r : raporty) {
      uint32_t wartosc = 1, nadawca = 1;
      const uint8_t kod = OdebranieKomunikatu(StronaSerwera, &wartosc, &nadawca);
      Wymagane(kod == static_cast<uint8_t>(r.lParam & 0xFF));
      Wymagane(wartosc == static_cast<uint32_t>(r.lParam) >> 8 && nadawca == static_cast<uint32_t>(r.wParam));
    }
    uint32_t wartosc = 1, nadawca = 1;
    Wymagane(OdebranieKomunikatu(StronaSerwera, &wartosc, &nadawca) == 0 && wartosc == 0 && nadawca == 0);
    return 0;
  }

  for (int poll = 0; poll < 80 && (!model.polecenia.empty() || poll == 0); ++poll) {
    KodWyniku = Wynik::Sukces;
    model.kod = Wynik::Sukces;
    const int obsluzonePrzed = obsluzone;
    ObslugaSerwera();
    model.Obsluga();
    Wymagane(KodWyniku == model.kod);
    Wymagane(wyslane == model.raporty);
    Wymagane(Wstrzymany == model.wstrzymany);
    // Each look dispatches at most two others; a poll looks once per command and wait.
    Wymagane(obsluzone - obsluzonePrzed <= 2 * (80 + oczekiwania));
  }
  // Every suspension let the port go and every resumption took it back.
  Wymagane(zwolnienia >= otwarcia && zwolnienia - otwarcia <= 1);
  return 0;
}
