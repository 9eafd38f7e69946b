#include "driver/lacze.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "platform/portmap.h"
#include "platform/win32.h"

bool PrzekroczenieCzasu = false;

namespace {

win::HANDLE port = win::INVALID_HANDLE_VALUE;
uint32_t predkoscPortu = 9600;
uint32_t limitOdczytu = 0;  // the time-outs the port is set to now, ms
uint32_t limitZapisu = 0;
int plikBlokady = -1;
std::string sciezkaBlokady;
int glebokoscBlokady = 0;

// The lock file of a line: one per device the port map names, so that drivers that
// reach one line under different port numbers still share it. /run/lock is the
// system's place for locks of devices; where it is not writable, the temporary
// directory.
std::string SciezkaBlokady(unsigned numerPortu) {
  std::string wartosc = win::detail::PortMapValue(numerPortu);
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

int OtwarciePlikuBlokady(const std::string &sciezka) {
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

// Wire time of n bytes at the port's speed (10 bits a byte), rounded up, ms.
uint32_t CzasLinii(size_t n) {
  uint64_t ms = (uint64_t{n} * 10 * 1000 + predkoscPortu - 1) / predkoscPortu;
  return static_cast<uint32_t>(ms > 60000 ? 60000 : ms);
}

bool UstawienieLimitow(uint32_t odczytMs, uint32_t zapisMs) {
  if (odczytMs == limitOdczytu && zapisMs == limitZapisu) return true;
  win::COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = 0;
  t.ReadTotalTimeoutMultiplier = 0;
  // A limit of 0 would mean "what has arrived, at once"; a receive always waits a little.
  t.ReadTotalTimeoutConstant = odczytMs == 0 ? 1 : odczytMs;
  t.WriteTotalTimeoutMultiplier = 0;
  t.WriteTotalTimeoutConstant = zapisMs;
  if (!win::SetCommTimeouts(port, &t)) return false;
  limitOdczytu = odczytMs;
  limitZapisu = zapisMs;
  return true;
}

}  // namespace

bool OtwarcieLacza(unsigned numerPortu, uint32_t predkosc) {
  ZamkniecieLacza();
  if (numerPortu < 1 || numerPortu > 255 || predkosc == 0) return false;
  std::string nazwa = "COM" + std::to_string(numerPortu);
  win::HANDLE h = win::CreateFileA(nazwa.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                   win::OPEN_EXISTING, 0, nullptr);
  if (h == win::INVALID_HANDLE_VALUE) return false;
  win::DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  bool ok = win::GetCommState(h, &dcb) != 0;
  if (ok) {
    dcb.BaudRate = predkosc;
    dcb.ByteSize = 8;
    dcb.Parity = win::NOPARITY;
    dcb.StopBits = win::ONESTOPBIT;
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDsrSensitivity = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fNull = 0;
    dcb.fErrorChar = 0;
    // A damaged byte is still a byte to the exchange, which then finds the answer
    // wrong; transfers must not stop until someone clears the error.
    dcb.fAbortOnError = 0;
    dcb.fDtrControl = win::DTR_CONTROL_ENABLE;
    dcb.fRtsControl = win::RTS_CONTROL_ENABLE;
    ok = win::SetCommState(h, &dcb) && win::SetupComm(h, 4096, 4096) &&
         win::PurgeComm(h, win::PURGE_RXCLEAR | win::PURGE_TXCLEAR);
    // Raised again whatever the port had before; a device without modem lines (a
    // pseudo-terminal that a bridge such as socat offers) has none to raise.
    win::EscapeCommFunction(h, win::SETDTR);
    win::EscapeCommFunction(h, win::SETRTS);
  }
  if (!ok) {
    win::CloseHandle(h);
    return false;
  }
  port = h;
  predkoscPortu = predkosc;
  limitOdczytu = limitZapisu = 0;
  if (!UstawienieLimitow(CzasOdbioruBajtu, CzasNadawaniaBajtu + 2 * CzasLinii(1))) {
    ZamkniecieLacza();
    return false;
  }
  // A simulated device lives in this process alone: no other process can share its
  // line, and the lock nests within the process without a file.
  sciezkaBlokady.clear();
  if (win::detail::PortMapValue(numerPortu).compare(0, 4, "sim:") != 0) {
    sciezkaBlokady = SciezkaBlokady(numerPortu);
    plikBlokady = OtwarciePlikuBlokady(sciezkaBlokady);
  }
  glebokoscBlokady = 0;
  PrzekroczenieCzasu = false;
  return true;
}

void ZamkniecieLacza() {
  if (port != win::INVALID_HANDLE_VALUE) win::CloseHandle(port);
  port = win::INVALID_HANDLE_VALUE;
  if (plikBlokady >= 0) close(plikBlokady);  // frees a lock still held
  plikBlokady = -1;
  glebokoscBlokady = 0;
}

bool LaczeOtwarte() { return port != win::INVALID_HANDLE_VALUE; }

std::string PlikBlokadyLacza() { return plikBlokady >= 0 ? sciezkaBlokady : std::string(); }

bool BlokadaLacza() {
  if (port == win::INVALID_HANDLE_VALUE) return false;
  if (glebokoscBlokady > 0 || plikBlokady < 0) {
    // Nested, or no lock file (a simulated line, or none could be made: then the
    // port's exclusive opening is the only guard).
    ++glebokoscBlokady;
    return true;
  }
  auto koniec = std::chrono::steady_clock::now() + std::chrono::milliseconds(CzasOczekiwaniaNaBlokade);
  while (flock(plikBlokady, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) break;  // a file system without locks
    if (std::chrono::steady_clock::now() >= koniec) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  glebokoscBlokady = 1;
  return true;
}

void OdblokowanieLacza() {
  if (glebokoscBlokady == 0) return;
  if (--glebokoscBlokady == 0 && plikBlokady >= 0) flock(plikBlokady, LOCK_UN);
}

void WyslanieBajtowLacza(const uint8_t *bajty, size_t ile) {
  win::DWORD wyslane = 0;
  bool ok = port != win::INVALID_HANDLE_VALUE && UstawienieLimitow(limitOdczytu, CzasNadawaniaBajtu + 2 * CzasLinii(ile)) &&
            win::WriteFile(port, bajty, static_cast<win::DWORD>(ile), &wyslane, nullptr) && wyslane == ile;
  PrzekroczenieCzasu = !ok;
}

void WyslanieBajtuLacza(uint8_t bajt) { WyslanieBajtowLacza(&bajt, 1); }

uint8_t OdebranieBajtuLaczaWCzasie(uint32_t limitMs) {
  uint8_t bajt = 0;
  win::DWORD odebrane = 0;
  bool ok = port != win::INVALID_HANDLE_VALUE && UstawienieLimitow(limitMs, limitZapisu) &&
            win::ReadFile(port, &bajt, 1, &odebrane, nullptr) && odebrane == 1;
  PrzekroczenieCzasu = !ok;
  return ok ? bajt : 0;
}

uint8_t OdebranieBajtuLacza() { return OdebranieBajtuLaczaWCzasie(CzasOdbioruBajtu); }

void CzyszczenieWejsciaLacza() {
  if (port != win::INVALID_HANDLE_VALUE) win::PurgeComm(port, win::PURGE_RXCLEAR);
}
