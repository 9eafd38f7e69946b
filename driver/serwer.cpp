#include "driver/serwer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "driver/laczekasy.h"
#include "driver/powod.h"
#include "driver/stanprzebiegu.h"
#include "driver/sygnaly.h"
#include "driver/wynik.h"
#include "platform/win/winmessages.h"
#include "support/debug.h"
#include "support/plikiliniowe.h"

uint32_t NumerKomunikatuUstawien = 0;
uint32_t IdSterownikaUstawien = 0;
bool SladWlaczony = false;
bool StartWstrzymany = false;
uint32_t InterwalLicznika = 0;
uint32_t InterwalLinii = 0;
uint32_t InterwalLiniiWyjscia = 0;

uint32_t IdKomunikatu = 0;
uint32_t IdSterownika = 0;
bool Wstrzymany = false;
uint32_t LicznikLinii = 0;
uint32_t LicznikLiniiWyjscia = 0;
char NazwaSladu[256];

namespace {

constexpr uint32_t NajwiekszaWartosc = 0xFFFFFF;

// Endings of the trace lines.
constexpr char PoslalAvailable[] = " poslal komunikat AVAILABLE do Serwera ###\n";
constexpr char PoslalCounter[] = " poslal komunikat COUNTER do Serwera ###\n";
constexpr char PoslalLines[] = " poslal komunikat LINES do Serwera ###\n";
constexpr char PoslalOutlines[] = " poslal komunikat OUTLINES do Serwera ###\n";
constexpr char WykonalSuspend[] = " wykonal rozkaz SUSPEND Serwera ###\n";
constexpr char WykonalResume[] = " wykonal rozkaz RESUME Serwera ###\n";
constexpr char WykonalBreak[] = " wykonal rozkaz BREAK Serwera ###\n";
constexpr char WykonalAvailable[] = " wykonal rozkaz AVAILABLE Serwera ###\n";
constexpr char WykonalCounter[] = " wykonal rozkaz COUNTER Serwera ###\n";
constexpr char WykonalLines[] = " wykonal rozkaz LINES Serwera ###\n";
constexpr char WykonalOutlines[] = " wykonal rozkaz OUTLINES Serwera ###\n";
constexpr char NieznanyRozkaz[] = " odebral nieznany rozkaz Serwera ###\n";

// One trace line, when the trace is on. The process id is always the real one, also
// when the link knows the driver by another identity.
void Slad(const char *zakonczenie) {
  if (!SladWlaczony) return;
  Printf("%s%s%s%d%s", "###DRIVER: ", NazwaSladu, ", PID=", static_cast<int>(IdentyfikatorProcesu()),
         zakonczenie);
}

void Raport(uint8_t kod, uint32_t wartosc, const char *zakonczenie) {
  WyslanieKomunikatu(StronaSterownika, kod, wartosc);
  Slad(zakonczenie);
}

// Takes at most one message numbered within low ... high and dispatches it; an empty
// range (low above high) takes nothing.
void ObsluzenieInnegoKomunikatu(uint32_t low, uint32_t high) {
  win::MSG msg;
  if (low > high) return;
  if (win::PeekMessageA(&msg, nullptr, low, high, win::PM_REMOVE)) win::DispatchMessageA(&msg);
}

// Takes at most one message numbered below `id` (0 ... id - 1) and dispatches it. For
// id 1 that is message 0 alone, which no filter names (0 ... 0 means every number):
// the first message of the queue is taken when it is numbered 0.
void ObsluzenieKomunikatuPonizej(uint32_t id) {
  if (id >= 2) {
    ObsluzenieInnegoKomunikatu(0, id - 1);
    return;
  }
  win::MSG msg;
  if (id == 1 && win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_NOREMOVE) && msg.message == 0 &&
      win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
    win::DispatchMessageA(&msg);
  }
}

}  // namespace

bool WyslanieKomunikatu(uint8_t strona, uint8_t kod, uint32_t wartosc, uint32_t adresat) {
  if (IdKomunikatu == 0) return false;
  if (wartosc > NajwiekszaWartosc) wartosc = NajwiekszaWartosc;
  const uint32_t pierwszy = strona == StronaSterownika ? IdSterownika : adresat;
  const uint32_t drugi = kod | (wartosc << 8);
  return win::PostMessageA(win::HWND_BROADCAST, IdKomunikatu, pierwszy, drugi) != win::FALSE;
}

uint8_t OdebranieKomunikatu(uint8_t strona, uint32_t *wartosc, uint32_t *nadawca) {
  if (wartosc != nullptr) *wartosc = 0;
  if (nadawca != nullptr) *nadawca = 0;
  if (IdKomunikatu == 0) return 0;

  // The process's own windows stay served while a driver waits: one message below the
  // link's number and one above leave the queue at each look, message 0 included (any
  // program may post it; left in the queue it would fill it).
  ObsluzenieKomunikatuPonizej(IdKomunikatu);
  if (IdKomunikatu < UINT32_MAX) ObsluzenieInnegoKomunikatu(IdKomunikatu + 1, UINT32_MAX);

  win::MSG msg;
  while (win::PeekMessageA(&msg, nullptr, IdKomunikatu, IdKomunikatu, win::PM_REMOVE)) {
    const uint32_t pierwszy = static_cast<uint32_t>(msg.wParam);
    const uint32_t drugi = static_cast<uint32_t>(msg.lParam);
    // Codes are signed bytes: from 0x80 up they lie below every letter.
    const int8_t kod = static_cast<int8_t>(drugi & 0xFF);
    const bool przyjety = strona == StronaSterownika
                              ? pierwszy == IdSterownika && kod >= 'a' && kod <= 'z'
                              : kod >= 'A' && kod <= 'Z';
    if (!przyjety) continue;
    if (wartosc != nullptr) *wartosc = drugi >> 8;
    if (nadawca != nullptr) *nadawca = pierwszy;
    return static_cast<uint8_t>(kod);
  }
  return 0;
}

void ObslugaSerwera() {
  // A stop signal ends the run as BREAK does, with or without a server link.
  if (PrzerwanieSygnalem() || IdKomunikatu == 0) return;
  for (;;) {
    const uint8_t kod = OdebranieKomunikatu(StronaSterownika, nullptr);
    switch (kod) {
      case 0:
        break;
      case 'a':
        Raport('A', 0, WykonalAvailable);
        break;
      case 'b':
        KodWyniku = Wynik::PrzerwanieSerwera;
        UstawieniePowodu("the server ordered a break (BREAK, message %u)", IdKomunikatu);
        Raport('B', 0, WykonalBreak);
        return;
      case 'c':
        Raport('C', LicznikWymian, WykonalCounter);
        break;
      case 'l':
        Raport('L', LicznikLinii, WykonalLines);
        break;
      case 'o':
        Raport('O', LicznikLiniiWyjscia, WykonalOutlines);
        break;
      case 's':
        // The port is free for others while the driver waits (unless it is to stay open).
        if (!Wstrzymany) ZwolnieniePortu();
        Wstrzymany = true;
        Raport('S', 0, WykonalSuspend);
        break;
      case 'r':
        if (Wstrzymany) OtwarciePortu();
        Wstrzymany = false;
        Raport('R', 0, WykonalResume);
        break;
      default:
        KodWyniku = Wynik::NieznanyRozkazSerwera;
        UstawieniePowodu("the server sent the unknown command '%c' (%u) on message %u", kod, kod, IdKomunikatu);
        Slad(NieznanyRozkaz);
        return;
    }
    if (!Wstrzymany) return;
    // A command handled: the next may wait in the queue already, and the wait wakes
    // only for what arrives after the last look. Without a bus the wait fails after a
    // second; the loop then simply looks again.
    if (kod == 0) win::WaitMessage();
    if (PrzerwanieSygnalem()) return;
  }
}

void RaportPoWymianie() {
  if (IdKomunikatu == 0 || InterwalLicznika == 0 || LicznikWymian % InterwalLicznika != 0) return;
  Raport('C', LicznikWymian, PoslalCounter);
}

void RaportLiczbyLinii(int uchwyt, uint8_t kierunek) {
  const bool wejscie = kierunek == KierunekWejscie;
  if (uchwyt < 0 || uchwyt != (wejscie ? UchwytWejscia : UchwytPlikuWyjscia)) return;
  uint32_t &licznik = wejscie ? LicznikLinii : LicznikLiniiWyjscia;
  ++licznik;
  const uint32_t interwal = wejscie ? InterwalLinii : InterwalLiniiWyjscia;
  if (IdKomunikatu == 0 || interwal == 0 || licznik % interwal != 0) return;
  // Whatever the post's outcome: a failed post is not reported further.
  Raport(wejscie ? 'L' : 'O', licznik, wejscie ? PoslalLines : PoslalOutlines);
}

void ZgloszenieDostepnosci() {
  if (SladWlaczony) {
    const size_t n = std::strlen(NazwaSladu);
    std::strncat(NazwaSladu, Sloty[0], sizeof NazwaSladu - 1 - n);
  }
  IdKomunikatu = NumerKomunikatuUstawien;
  IdSterownika = IdSterownikaUstawien != 0 ? IdSterownikaUstawien : IdentyfikatorProcesu();
  // The bus delivers the link's number alone: other programs' messages, however many,
  // never wake the driver nor crowd its commands out of the queue.
  win::FilterBroadcastQueue(IdKomunikatu);
  // A supervisor that names itself is the one server whose commands count: the bus
  // then leaves out the reports of every other driver on the link's number, which this
  // driver would only read and drop (a hundred drivers under one supervisor would each
  // read all the others').
  if (const char *serwer = std::getenv(ZmiennaSerwera); serwer != nullptr && serwer[0] != '\0' &&
      IdKomunikatu != 0 && win::FilterBroadcastQueuePoster(serwer) == win::FALSE &&
      win::GetLastError() == win::ERROR_INVALID_PARAMETER)
    Zawiadomienie("%s=%s is not a bus name (such as :1.42): commands are taken from every program", ZmiennaSerwera,
                  serwer);
  Wstrzymany = StartWstrzymany;
  // Without a link (message number 0) nothing is reported, so nothing is traced.
  if (IdKomunikatu != 0) Raport('A', 0, PoslalAvailable);
  // A run started suspended does nothing until the server says RESUME: the person who
  // started it learns what it waits for, and when nothing can send it. (Without a link,
  // message number 0, nothing waits.)
  if (!Wstrzymany || IdKomunikatu == 0) return;
  if (win::OpenBroadcastQueue() == win::FALSE)
    Zawiadomienie("started suspended, but no D-Bus session bus can be reached (DBUS_SESSION_BUS_ADDRESS, "
                  "$XDG_RUNTIME_DIR/bus): nothing can resume it until one appears; stop it with Ctrl-C or SIGTERM");
  else
    Zawiadomienie("suspended: waiting for the server's RESUME ('r') on message %u for identity %u", IdKomunikatu,
                  IdSterownika);
}

void ZerowanieStanuSerwera() {
  NumerKomunikatuUstawien = IdSterownikaUstawien = 0;
  SladWlaczony = StartWstrzymany = false;
  InterwalLicznika = InterwalLinii = InterwalLiniiWyjscia = 0;
  IdKomunikatu = IdSterownika = 0;
  win::FilterBroadcastQueue(0);
  win::FilterBroadcastQueuePoster(nullptr);
  Wstrzymany = false;
  LicznikLinii = LicznikLiniiWyjscia = 0;
  NazwaSladu[0] = '\0';
  RaportLiczbyLiniiHak = RaportLiczbyLinii;
}
