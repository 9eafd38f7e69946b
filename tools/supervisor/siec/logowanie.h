// The broker's user and password, from a file only its owner may read: a password on
// the command line or in the job file would be seen by every user of the machine (ps,
// a backup of the configuration). The file is refused, as ssh refuses a key, when its
// group or others may read or write it, or when it belongs to someone else.
#pragma once

#include <string>

namespace siec {

struct Logowanie {
  std::string uzytkownik;
  std::string haslo;
};

// The file holds two lines: the user, then the password (taken whole, spaces and all;
// a CR before the line end is dropped). False with a Polish reason that never holds
// the password.
bool OdczytanieLogowania(const std::string &plik, Logowanie &logowanie, std::string &blad);

}  // namespace siec
