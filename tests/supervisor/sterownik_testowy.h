// What the supervisor's test drivers share: taking the server link's number and the
// driver's identity from the settings file the supervisor wrote, by the setting's name.
#pragma once

#include <cstdlib>

#include "driver/serwer.h"
#include "support/ustawienia.h"

// Sets IdKomunikatu and IdSterownika from the "NUMBER[:ID]" setting; false when the
// file cannot be read or has no such setting.
inline bool LaczeZUstawien(const char *plik) {
  PlikUstawien u;
  if (OdczytaniePlikuUstawien(plik, u) != OdczytUstawien::Przeczytany || !u.ma(UstawienieKomunikatu))
    return false;
  const char *tekst = u.pole(UstawienieKomunikatu).c_str();
  char *dwukropek = nullptr;
  IdKomunikatu = static_cast<uint32_t>(std::strtoul(tekst, &dwukropek, 10));
  IdSterownika = *dwukropek == ':' ? static_cast<uint32_t>(std::strtoul(dwukropek + 1, nullptr, 10)) : 0;
  return true;
}
