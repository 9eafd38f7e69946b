#include "driver/laczekasy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <memory>
#include <thread>
#include <utility>

#include "platform/ports/line.h"
#include "platform/ports/portmap.h"
#include "platform/trace/portopening.h"
#include "platform/win/win32.h"

bool PrzekroczenieCzasu = false;
uint32_t BladLinii = 0;

namespace {

std::unique_ptr<port::Line> linia;  // open while this process holds the device
bool lacze = false;  // opened by OtwarcieLacza, until ZamkniecieLacza
unsigned numerLacza = 0;
uint32_t predkoscPortu = 9600;
bool utracone = false;  // the open device has gone (LaczeUtracone)
// Line errors that came without a byte (a break) since the last byte received or the
// input's last purge: they are the next byte's.
uint32_t bledyBezBajtu = 0;
// Bytes the exchange has said it reads in a row (ZapowiedzOdbioru), from the next one.
size_t zapowiedziane = 0;
int plikBlokady = -1;
std::string sciezkaBlokady;
bool znakUzytkownika = false;  // this process's user mark is held on the lock file
int glebokoscBlokady = 0;
bool blokadaPliku = false;  // the outermost lock holds the file's flock
// The port was given up to a waiting driver at the last unlock: the next lock lets the
// waiters take the line first, up to this time.
std::chrono::steady_clock::time_point ustapienieDo{};

// The port stays open between exchanges, and an exchange's end gives it up only when
// another driver process waits for the line. Opening it for each exchange instead
// would drop DTR at every close of a tty (hang-up on close), and make a new connection
// to a network serial server (which serves one client at a time) for each exchange,
// while a lone driver would pay an opening per exchange for nothing.
//
// Beside the line lock (flock on the whole file) three marks on bytes of the same file,
// open-file-description locks that flock does not see:
//  - Chetni: shared, held by every process that waits for the line;
//  - Trzymany: held by the process that has the line's port open, so that a waiter
//    that finds the port busy tells a driver keeping it between exchanges (wait: it
//    gives it up at the end of its next exchange, or when it ends) from another
//    program (the port cannot be had);
//  - Uzytkownicy: shared, held by every process that has the line open, from its
//    opening to its closing. The last of them removes the file (UsuniecieNieuzywanegoPliku),
//    so that /run/lock does not fill with the files of lines long gone.
constexpr off_t Chetni = 0;
constexpr off_t Trzymany = 1;
constexpr off_t Uzytkownicy = 2;
constexpr auto OdstepProb = std::chrono::milliseconds(2);
constexpr auto CzasUstapienia = std::chrono::milliseconds(100);

bool Znak(off_t bajt, short rodzaj) {
  struct flock l {};
  l.l_type = rodzaj;
  l.l_whence = SEEK_SET;
  l.l_start = bajt;
  l.l_len = 1;
  return fcntl(plikBlokady, F_OFD_SETLK, &l) == 0;
}

// True when another open file holds a lock on the byte (our own never conflicts).
bool ZnakInnych(off_t bajt) {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = bajt;
  l.l_len = 1;
  return fcntl(plikBlokady, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

// The lock file of a line: one per device the port map names, so that drivers that
// reach one line under different port numbers still share it. /run/lock is the
// system's place for locks of devices; where it is not writable, the temporary
// directory.
std::string SciezkaBlokady(unsigned numerPortu) {
  std::string wartosc = portmap::Value(numerPortu);
  if (wartosc.find("://") == std::string::npos) {
    char pelna[PATH_MAX];
    if (realpath(wartosc.c_str(), pelna) != nullptr) wartosc = pelna;
  }
  std::string nazwa;
  for (char c : wartosc) {
    bool zwykly = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-';
    nazwa += zwykly ? c : '_';
  }
  if (nazwa.size() > 120) nazwa = nazwa.substr(0, 100) + "_" + std::to_string(std::hash<std::string>{}(wartosc));
  const char *katalog = access("/run/lock", W_OK) == 0 ? "/run/lock" : nullptr;
  if (katalog == nullptr) {
    const char *tmp = std::getenv("TMPDIR");
    katalog = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  return std::string(katalog) + "/morvidt-" + nazwa + ".lock";
}

int OtwarciePliku(const std::string &sciezka) {
  // Everyone who may use the line may lock it: the file is made readable and writable
  // for all, and a file made by another user still locks when opened for reading.
  // O_NOFOLLOW: the directory is shared with everyone, a link planted there must not
  // lead the driver to another file.
  int fd = open(sciezka.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd >= 0) {
    fchmod(fd, 0666);  // past the process's umask
    return fd;
  }
  fd = open(sciezka.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) fd = open(sciezka.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  return fd;
}

// Whether the path still names the open file: it was neither removed nor replaced.
bool TenSamPlik(int fd, const std::string &sciezka) {
  struct stat otwarty {}, nazwany {};
  return fstat(fd, &otwarty) == 0 && lstat(sciezka.c_str(), &nazwany) == 0 &&
         otwarty.st_dev == nazwany.st_dev && otwarty.st_ino == nazwany.st_ino;
}

// Opens the line's lock file as one of its users. The user mark waits while a last
// user removes the file; the file then opened is no longer the line's, and a new one is
// opened (or made). Every user of the line so holds the file the path names, and they
// lock one another out. Where byte locks are not to be had the file is used without the
// mark, and then never removed. -1 when no lock file could be had.
int OtwarciePlikuBlokady(const std::string &sciezka) {
  znakUzytkownika = false;
  auto koniec = std::chrono::steady_clock::now() + std::chrono::milliseconds(CzasOczekiwaniaNaBlokade);
  for (;;) {
    int fd = OtwarciePliku(sciezka);
    if (fd < 0) return -1;
    struct flock l {};
    l.l_type = F_RDLCK;
    l.l_whence = SEEK_SET;
    l.l_start = Uzytkownicy;
    l.l_len = 1;
    // A last user holds the mark exclusively only from its check to its close: a
    // wait of a moment, bounded all the same against a process stopped there.
    while (fcntl(fd, F_OFD_SETLK, &l) != 0) {
      if (errno != EAGAIN && errno != EACCES) return fd;  // no byte locks here
      if (std::chrono::steady_clock::now() >= koniec) {
        close(fd);
        return -1;
      }
      std::this_thread::sleep_for(OdstepProb);
    }
    if (TenSamPlik(fd, sciezka)) {
      znakUzytkownika = true;
      return fd;
    }
    close(fd);
    if (std::chrono::steady_clock::now() >= koniec) return -1;
  }
}

// The last user of the line removes its file as it closes: only while no other
// process locks the line and no other user holds its mark (the exclusive mark keeps a
// new user out until the file is gone and this one closed), and only when the path
// still names this file.
void UsuniecieNieuzywanegoPliku() {
  if (!znakUzytkownika || flock(plikBlokady, LOCK_EX | LOCK_NB) != 0) return;
  if (Znak(Uzytkownicy, F_WRLCK) && TenSamPlik(plikBlokady, sciezkaBlokady)) unlink(sciezkaBlokady.c_str());
}

// Wire time of n bytes at the port's speed (10 bits a byte), rounded up, ms.
uint32_t CzasLinii(size_t n) {
  uint64_t ms = (uint64_t{n} * 10 * 1000 + predkoscPortu - 1) / predkoscPortu;
  return static_cast<uint32_t>(ms > 60000 ? 60000 : ms);
}

using Zegar = std::chrono::steady_clock;

Zegar::time_point Za(uint32_t ms) { return Zegar::now() + std::chrono::milliseconds(ms); }

// Opens the port and sets it up for the register; false with `zajety` set when another
// program holds the device.
bool OtwarcieUrzadzenia(bool &zajety) {
  zajety = false;
  uint32_t blad = 0;
  linia = port::Line::Open("COM" + std::to_string(numerLacza), blad);
  if (!linia) {
    zajety = portmap::LastOpening().problem == portmap::Problem::Busy;
    return false;
  }
  // A raw line at the register's speed: 8 data bits, no parity, one stop bit, no flow
  // control; a line error never stops a transfer (a damaged byte is still a byte to
  // the exchange, which then finds the answer wrong).
  win::LineSettings ustawienia;
  ustawienia.baudRate = predkoscPortu;
  ustawienia.dataBits = 8;
  ustawienia.parity = win::NOPARITY;
  ustawienia.stopBits = win::ONESTOPBIT;
  const bool ok = linia->Configure(ustawienia) == 0 && linia->Purge(port::ClearRx | port::ClearTx);
  // Raised again whatever the port had before; a device without modem lines (a
  // pseudo-terminal that a bridge such as socat offers) has none to raise.
  linia->SetDtr(true);
  linia->SetRts(true);
  utracone = false;
  bledyBezBajtu = 0;
  zapowiedziane = 0;
  if (!ok) {
    linia.reset();
    return false;
  }
  if (plikBlokady >= 0) Znak(Trzymany, F_RDLCK);
  return true;
}

void ZamkniecieUrzadzenia() {
  if (!linia) return;
  linia.reset();
  // Only once the device is free: a waiter that sees no mark finds the port openable.
  if (plikBlokady >= 0) Znak(Trzymany, F_UNLCK);
}

// The port for an exchange that holds the line's flock. False when it cannot be had
// now; `czekac` then tells that a driver keeps it between exchanges.
bool PortDlaWymiany(bool &czekac) {
  czekac = false;
  if (linia) return true;
  bool zajety = false;
  if (OtwarcieUrzadzenia(zajety)) return true;
  if (!zajety || !ZnakInnych(Trzymany)) {
    // The mark is dropped only after the device is closed: one more try tells a
    // driver that has just ended from another program that holds the port.
    if (!zajety || !OtwarcieUrzadzenia(zajety)) return false;
    return true;
  }
  czekac = true;
  return false;
}

}  // namespace

bool OtwarcieLacza(unsigned numerPortu, uint32_t predkosc) {
  ZamkniecieLacza();
  if (numerPortu < 1 || numerPortu > 255 || predkosc == 0) return false;
  numerLacza = numerPortu;
  predkoscPortu = predkosc;
  sciezkaBlokady.clear();
  bool symulowane = portmap::Value(numerPortu).compare(0, 4, "sim:") == 0;
  if (!symulowane) {
    sciezkaBlokady = SciezkaBlokady(numerPortu);
    plikBlokady = OtwarciePlikuBlokady(sciezkaBlokady);
  }
  lacze = true;
  PrzekroczenieCzasu = false;
  if (plikBlokady < 0) {
    // A simulated device lives in this process alone: no other process can share its
    // line, and the lock nests within the process without a file. Without a lock file
    // the port's exclusive opening is the only guard: it is held for the whole run.
    bool zajety = false;
    if (!OtwarcieUrzadzenia(zajety)) ZamkniecieLacza();
    return lacze;
  }
  // Taken as for an exchange, so that start-up waits for a driver on the same line as
  // an exchange does, and ends when the port cannot be opened.
  if (!BlokadaLacza()) {
    ZamkniecieLacza();
    return false;
  }
  OdblokowanieLacza();
  return true;
}

void ZamkniecieLacza() {
  ZamkniecieUrzadzenia();
  utracone = false;
  if (plikBlokady >= 0) {
    UsuniecieNieuzywanegoPliku();
    close(plikBlokady);  // frees a lock still held, and the marks
  }
  plikBlokady = -1;
  znakUzytkownika = false;
  glebokoscBlokady = 0;
  blokadaPliku = false;
  lacze = false;
  ustapienieDo = {};
}

bool LaczeOtwarte() { return lacze; }

std::string PlikBlokadyLacza() { return plikBlokady >= 0 ? sciezkaBlokady : std::string(); }

bool BlokadaLacza() {
  if (!lacze) return false;
  if (glebokoscBlokady > 0 || plikBlokady < 0) {
    // Nested, or a port held for the whole run.
    if (!linia) return false;
    ++glebokoscBlokady;
    return true;
  }
  auto koniec = Zegar::now() + std::chrono::milliseconds(CzasOczekiwaniaNaBlokade);
  // Having just given the port up to waiters, let them take the line before this
  // process takes it back with its next exchange.
  while (Zegar::now() < ustapienieDo && ZnakInnych(Chetni)) std::this_thread::sleep_for(OdstepProb);
  ustapienieDo = {};
  bool czeka = false;
  bool ok = false;
  for (;;) {
    bool czekac = false;
    if (flock(plikBlokady, LOCK_EX | LOCK_NB) == 0) {
      if (PortDlaWymiany(czekac)) {
        blokadaPliku = true;
        ok = true;
        break;
      }
      flock(plikBlokady, LOCK_UN);
      if (!czekac) break;
    } else if (errno != EWOULDBLOCK && errno != EINTR) {
      // A file system without locks: the port alone guards the line.
      ok = PortDlaWymiany(czekac);
      break;
    }
    if (!czeka) czeka = Znak(Chetni, F_RDLCK);
    if (Zegar::now() >= koniec) break;
    std::this_thread::sleep_for(OdstepProb);
  }
  if (czeka) Znak(Chetni, F_UNLCK);
  if (ok) glebokoscBlokady = 1;
  return ok;
}

void OdblokowanieLacza() {
  if (glebokoscBlokady == 0) return;
  if (--glebokoscBlokady > 0 || plikBlokady < 0) return;
  if (ZnakInnych(Chetni)) {
    ZamkniecieUrzadzenia();
    ustapienieDo = std::chrono::steady_clock::now() + CzasUstapienia;
  }
  if (blokadaPliku) flock(plikBlokady, LOCK_UN);
  blokadaPliku = false;
}

namespace {

// A transfer that failed for the device gone (not for want of time): every later one
// fails at once, and the exchange says so.
void SprawdzenieUtraty(const port::Transfer &t) {
  if (t.status == port::Status::Gone && linia->GoneError() == win::ERROR_BAD_COMMAND) utracone = true;
}

}  // namespace

bool LaczeUtracone() { return utracone; }

void WyslanieBajtowLacza(const uint8_t *bajty, size_t ile) {
  zapowiedziane = 0;
  if (!linia) {
    PrzekroczenieCzasu = true;
    return;
  }
  const port::Transfer t = linia->Send(bajty, ile, Za(CzasNadawaniaBajtu + 2 * CzasLinii(ile)));
  SprawdzenieUtraty(t);
  PrzekroczenieCzasu = t.status != port::Status::Done || t.count != ile;
}

void WyslanieBajtuLacza(uint8_t bajt) { WyslanieBajtowLacza(&bajt, 1); }

uint8_t OdebranieBajtuLaczaWCzasie(uint32_t limitMs) {
  BladLinii = 0;
  if (!linia) {
    PrzekroczenieCzasu = true;
    return 0;
  }
  // A limit of 0 would find only what has arrived: a receive always waits a little.
  const Zegar::time_point koniec = Za(limitMs == 0 ? 1 : limitMs);
  uint8_t bajt = 0;
  port::Transfer t;
  do {
    t = linia->Receive(&bajt, 1, koniec, std::max<size_t>(zapowiedziane, 1));
    bledyBezBajtu |= t.errors;
  } while (t.status == port::Status::Done && t.count == 0);
  if (zapowiedziane > 0) --zapowiedziane;
  SprawdzenieUtraty(t);
  PrzekroczenieCzasu = t.status != port::Status::Done;
  if (PrzekroczenieCzasu) return 0;
  // The line is raw: its errors stop no transfer, and the byte carries the ones that
  // came with it or before it since the input was last emptied.
  BladLinii = (std::exchange(bledyBezBajtu, 0) | linia->ClearErrors()) &
              (win::CE_FRAME | win::CE_RXPARITY | win::CE_OVERRUN | win::CE_BREAK | win::CE_RXOVER);
  return bajt;
}

uint8_t OdebranieBajtuLacza() { return OdebranieBajtuLaczaWCzasie(CzasOdbioruBajtu); }

void ZapowiedzOdbioru(size_t ile) { zapowiedziane = ile; }

void CzyszczenieWejsciaLacza() {
  BladLinii = 0;
  zapowiedziane = 0;
  if (!linia) return;
  linia->Purge(port::ClearRx);
  // Errors of the bytes dropped (noise between exchanges, a register switched on) are
  // no part of the next answer.
  bledyBezBajtu = 0;
  linia->ClearErrors();
}
