// Share modes between openers that use this library, as the line files have them: an
// opener says what it does with the file (read, write) and what it lets others do while
// it has the file open, and an open is refused when either side would not allow the
// other. Linux has no share modes, so each opener marks its access and its denials
// with open-file-description (OFD) locks in four regions far beyond any real file data:
//
//   region 0: someone reads      region 2: someone refuses readers
//   region 1: someone writes     region 3: someone refuses writers
//   region 4: an appender's turn (support/dopisywanie.h), one byte that one holds at a time
//
// After placing its own marks an opener looks for another opener's mark in the regions
// it conflicts with: its access against the refusals, its refusals against the access.
// Two openers racing may both see the other and both be refused; one is never let in
// against the other. OFD locks belong to the open file, not the process: a second open
// in the same process is refused as well, and closing a duplicate of the handle with
// close() keeps them. The kernel drops a description's locks only when the last
// reference to it goes, and anyone may hold one for a moment (a /proc reader such as lsof
// or a process monitor, a descriptor in flight on a socket): so the layer's own close
// takes the marks off first, or its next open of the file in this process would be
// refused by the marks of the open it has just closed.
//
// A lock needs a descriptor open for reading (a read lock) or for writing (a write
// lock), so each mark is the kind that the descriptor allows. Read locks may overlap;
// write locks may not, so every mark takes a byte of its own within its region.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "support/plikiliniowe.h"
#include "support/plikiliniowe_wew.h"

namespace {

constexpr off_t PoczatekObszarow = off_t{1} << 62;
constexpr off_t OdstepObszarow = off_t{1} << 33;
constexpr off_t DlugoscObszaru = off_t{1} << 32;

enum Obszar { Czyta = 0, Pisze = 1, OdmawiaCzytania = 2, OdmawiaPisania = 3, Dopisuje = 4 };

off_t PoczatekObszaru(Obszar o) { return PoczatekObszarow + o * OdstepObszarow; }

// A byte of the region for this process's next mark.
uint32_t NastepneMiejsce() {
  static uint32_t licznik = 0;
  ++licznik;
  return (static_cast<uint32_t>(getpid()) << 10) ^ (licznik * 2654435761u);
}

enum class Wynik { Tak, Zajete, BrakBlokad };

Wynik PostawienieZnacznika(int fd, Obszar o, short rodzaj) {
  for (int proba = 0; proba < 16; ++proba) {
    struct flock f = {};
    f.l_type = rodzaj;
    f.l_whence = SEEK_SET;
    f.l_start = PoczatekObszaru(o) + NastepneMiejsce();
    f.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &f) == 0) return Wynik::Tak;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return Wynik::BrakBlokad;
    // Another opener's mark on that very byte: take another one.
  }
  return Wynik::Zajete;
}

// Whether another opener has a mark in the region.
Wynik ZnacznikInnego(int fd, Obszar o) {
  struct flock f = {};
  f.l_type = F_WRLCK;
  f.l_whence = SEEK_SET;
  f.l_start = PoczatekObszaru(o);
  f.l_len = DlugoscObszaru;
  if (fcntl(fd, F_OFD_GETLK, &f) != 0) return Wynik::BrakBlokad;
  return f.l_type == F_UNLCK ? Wynik::Tak : Wynik::Zajete;
}

}  // namespace

bool ZalozonoBlokadyWspoldzielenia(int fd, bool czyta, bool pisze, uint8_t wspoldzielenie) {
  bool odmawiaCzytania = wspoldzielenie == WspoldzielenieBrak;
  bool odmawiaPisania = wspoldzielenie != WspoldzielenieCalkowite;
  short rodzaj = czyta ? F_RDLCK : F_WRLCK;

  struct Znacznik {
    bool stawiany;
    Obszar obszar;
    Obszar przeciwny;  // whose marks conflict with this one
  };
  const Znacznik znaczniki[] = {
      {czyta, Czyta, OdmawiaCzytania},
      {pisze, Pisze, OdmawiaPisania},
      {odmawiaCzytania, OdmawiaCzytania, Czyta},
      {odmawiaPisania, OdmawiaPisania, Pisze},
  };
  for (const Znacznik &z : znaczniki) {
    if (!z.stawiany) continue;
    Wynik w = PostawienieZnacznika(fd, z.obszar, rodzaj);
    // A file system without locks (some network mounts) cannot share: the open goes on.
    if (w == Wynik::BrakBlokad) return true;
    if (w == Wynik::Zajete) return false;
  }
  for (const Znacznik &z : znaczniki) {
    if (!z.stawiany) continue;
    Wynik w = ZnacznikInnego(fd, z.przeciwny);
    if (w == Wynik::BrakBlokad) return true;
    if (w == Wynik::Zajete) return false;
  }
  return true;
}

bool ZalozonoBlokadeDopisywania(int fd) {
  struct flock f = {};
  f.l_type = F_WRLCK;
  f.l_whence = SEEK_SET;
  f.l_start = PoczatekObszaru(Dopisuje);
  f.l_len = 1;
  // An appender holds the lock for a few writes; one that held it for longer than this
  // is stopped or stuck, and the append fails rather than hang the run.
  constexpr int Proby = 5000;
  const timespec przerwa = {0, 2'000'000};
  for (int proba = 0; proba < Proby; ++proba) {
    if (fcntl(fd, F_OFD_SETLK, &f) == 0) return true;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return true;  // no locks here: go on alone
    nanosleep(&przerwa, nullptr);
  }
  errno = EBUSY;
  return false;
}

void ZdjecieBlokadWspoldzielenia(int fd) {
  struct flock f = {};
  f.l_type = F_UNLCK;
  f.l_whence = SEEK_SET;
  f.l_start = PoczatekObszaru(Czyta);
  f.l_len = PoczatekObszaru(Dopisuje) - PoczatekObszaru(Czyta);
  (void)fcntl(fd, F_OFD_SETLK, &f);
}
