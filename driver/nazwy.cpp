// The names of the framework's files as Linux opens them, and whether two names name
// one file.
#include "driver/nazwy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

void ZamianaNaNazweDoOtwarcia(const char *nazwa, char *wynik) {
  size_t dl = nazwa ? strnlen(nazwa, RozmiarNapisu) : 0;
  if (dl > NajdluzszyNapis) dl = 0;
  // Character by character, so that `wynik` may be `nazwa` itself.
  for (size_t i = 0; i < dl; ++i) wynik[i] = nazwa[i] == '\\' ? '/' : nazwa[i];
  wynik[dl] = '\0';
}

namespace {

// What a name names: a file that exists (device and inode), or the place where opening
// it would create one (a resolved directory and the last part of the name).
struct TPlik {
  bool jest = false;      // a name at all
  bool istnieje = false;  // the file exists
  dev_t urzadzenie = 0;
  ino_t wezel = 0;
  std::string katalog, nazwa;
};

// "a/b/c" -> "a/b/" and "c"; "c" -> "" and "c"; "/c" -> "/" and "c".
void PodzialSciezki(const std::string &sciezka, std::string &katalog, std::string &nazwa) {
  const size_t ukosnik = sciezka.rfind('/');
  katalog = ukosnik == std::string::npos ? "" : sciezka.substr(0, ukosnik + 1);
  nazwa = ukosnik == std::string::npos ? sciezka : sciezka.substr(ukosnik + 1);
}

// An absolute path with ".", ".." and doubled "/" worked out by the text alone: for a
// directory that does not exist, where the system cannot resolve anything.
std::string SciezkaBezwzgledna(const std::string &katalog) {
  std::string pelna = katalog;
  if (pelna.empty() || pelna[0] != '/') {
    char biezacy[PATH_MAX];
    if (getcwd(biezacy, sizeof biezacy) == nullptr) return katalog;
    pelna = std::string(biezacy) + "/" + pelna;
  }
  std::string wynik;
  size_t od = 0;
  while (od <= pelna.size()) {
    size_t do_ = pelna.find('/', od);
    if (do_ == std::string::npos) do_ = pelna.size();
    const std::string czesc = pelna.substr(od, do_ - od);
    if (czesc == "..") {
      const size_t ostatni = wynik.rfind('/');
      wynik.erase(ostatni == std::string::npos ? 0 : ostatni);
    } else if (!czesc.empty() && czesc != ".") {
      wynik += "/" + czesc;
    }
    od = do_ + 1;
  }
  return wynik + "/";
}

TPlik Plik(const char *nazwa) {
  TPlik p;
  char doOtwarcia[RozmiarNapisu];
  ZamianaNaNazweDoOtwarcia(nazwa, doOtwarcia);
  if (doOtwarcia[0] == '\0') return p;
  p.jest = true;
  struct stat st;
  if (stat(doOtwarcia, &st) == 0) {
    p.istnieje = true;
    p.urzadzenie = st.st_dev;
    p.wezel = st.st_ino;
    return p;
  }
  // A dangling link: opening the name would create the file it points to.
  std::string sciezka = doOtwarcia;
  for (int skok = 0; skok < 40; ++skok) {
    char cel[PATH_MAX];
    if (lstat(sciezka.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    const ssize_t n = readlink(sciezka.c_str(), cel, sizeof cel - 1);
    if (n <= 0) break;
    cel[n] = '\0';
    std::string katalog, ostatnia;
    PodzialSciezki(sciezka, katalog, ostatnia);
    sciezka = cel[0] == '/' ? std::string(cel) : katalog + cel;
  }
  PodzialSciezki(sciezka, p.katalog, p.nazwa);
  char *rozwiazany = realpath(p.katalog.empty() ? "." : p.katalog.c_str(), nullptr);
  if (rozwiazany != nullptr) {
    p.katalog = rozwiazany;
    if (p.katalog.back() != '/') p.katalog += '/';
    std::free(rozwiazany);
  } else {
    p.katalog = SciezkaBezwzgledna(p.katalog);
  }
  return p;
}

bool RowneBezWielkosciLiter(const std::string &a, const std::string &b) {
  auto duza = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (duza(a[i]) != duza(b[i])) return false;
  return true;
}

}  // namespace

bool JedenPlik(const char *a, const char *b, bool dowolnaWielkoscNazwy) {
  const TPlik x = Plik(a), y = Plik(b);
  if (!x.jest || !y.jest || x.istnieje != y.istnieje) return false;
  if (x.istnieje) return x.urzadzenie == y.urzadzenie && x.wezel == y.wezel;
  if (x.katalog != y.katalog) return false;
  return dowolnaWielkoscNazwy ? RowneBezWielkosciLiter(x.nazwa, y.nazwa) : x.nazwa == y.nazwa;
}
