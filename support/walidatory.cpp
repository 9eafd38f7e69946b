// Numeric text validators: each decides whether a text is a well-formed number of its
// kind and within its range, and delivers the value through a pointer of fixed width.
//
// Integer settings may be written in three notations, all read as an unsigned number
// below 2^48: decimal ("65"), hexadecimal with a marker ("$41", "41H", "0x41") and up
// to six characters between apostrophes ("'A'").
#include <morvidt.h>

#include <cstring>
#include <string>
#include <string_view>

#include "support/liczby.h"
#include "support/napisy.h"

namespace {

// Texts of the system are at most NajdluzszyNapis characters; a longer one is not a
// number of any kind here.
constexpr size_t NajdluzszyTekst = NajdluzszyNapis;

bool NapisZaDlugi(const char *text) { return std::strlen(text) > NajdluzszyTekst; }

// The six-byte forms answer "not valid" with an all-zero value.
bool NiepoprawnaSzesciobajtowa(uint8_t *value6) {
  std::memset(value6, 0, 6);
  return false;
}

// Spaces (not TABs) off both ends.
std::string_view BezSpacjiNaKoncach(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Upper case by the C library's default rule: the letters a to z only.
std::string WielkieLitery(std::string_view s) {
  std::string wynik(s);
  for (char &c : wynik) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return wynik;
}

bool Cyfra(char c) { return c >= '0' && c <= '9'; }

int WartoscCyfryHex(char c) {
  if (Cyfra(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool SzesciobajtowaDec(std::string_view text, uint8_t *value6) {
  std::memset(value6, 0, 6);
  const std::string_view s = BezSpacjiNaKoncach(text);
  if (s.empty()) return false;
  for (char c : s) {
    if (!Cyfra(c)) return false;
  }
  const uint8_t *liczba = TekstNaLiczbeOsmiobajtowa(std::string(s).c_str());
  // A value of 2^48 or more is out of range, not wrapped to its low 48 bits: a
  // setting written too large must be refused, never read as some other number.
  if (StatusKonwersji != KonwersjaPoprawna || liczba[6] != 0 || liczba[7] != 0) return false;
  std::memcpy(value6, liczba, 6);
  return true;
}

bool SzesciobajtowaHex(std::string_view text, uint8_t *value6) {
  std::memset(value6, 0, 6);
  const std::string s = WielkieLitery(BezSpacjiNaKoncach(text));
  if (s.empty()) return false;
  std::string_view cyfry = s;
  if (cyfry.front() == '$' || cyfry.front() == 'H') {
    cyfry.remove_prefix(1);
  } else if (cyfry.back() == 'H') {
    cyfry.remove_suffix(1);
  } else if (cyfry.size() > 1 && cyfry.starts_with("0X")) {
    cyfry.remove_prefix(2);
  }
  // Digits alone must be told apart from a decimal number: without a marker they
  // count as hexadecimal only when the caller's text had a space at one end.
  if (cyfry.empty() || cyfry.size() > 12 || cyfry.size() >= text.size()) return false;
  uint8_t wartosc[6] = {};
  int polowka = 0;  // half-bytes packed so far, from the last digit backwards
  for (size_t i = cyfry.size(); i-- > 0; ++polowka) {
    const int v = WartoscCyfryHex(cyfry[i]);
    if (v < 0) return false;
    wartosc[polowka / 2] |= static_cast<uint8_t>(polowka % 2 == 0 ? v : v << 4);
  }
  std::memcpy(value6, wartosc, 6);
  return true;
}

bool SzesciobajtowaWCudzyslowie(std::string_view text, uint8_t *value6) {
  std::memset(value6, 0, 6);
  const std::string_view s = BezSpacjiNaKoncach(text);
  if (s.size() < 3 || s.front() != '\'' || s.back() != '\'') return false;
  const std::string_view tresc = s.substr(1, s.size() - 2);
  if (tresc.size() > 6) return false;
  for (size_t i = 0; i < tresc.size(); ++i) value6[i] = static_cast<uint8_t>(tresc[i]);
  return true;
}

bool Szesciobajtowa(std::string_view text, uint8_t *value6) {
  return SzesciobajtowaDec(text, value6) || SzesciobajtowaHex(text, value6) ||
         SzesciobajtowaWCudzyslowie(text, value6);
}

bool TypuLong(std::string_view text, uint32_t *value) {
  uint8_t v[6];
  if (!Szesciobajtowa(text, v) || v[4] != 0 || v[5] != 0) {
    *value = 0;
    return false;
  }
  *value = static_cast<uint32_t>(v[0]) | static_cast<uint32_t>(v[1]) << 8 |
           static_cast<uint32_t>(v[2]) << 16 | static_cast<uint32_t>(v[3]) << 24;
  return true;
}

bool ZPodanegoZakresu(std::string_view text, uint32_t low, uint32_t high, uint32_t *value) {
  return TypuLong(text, value) && low <= *value && *value <= high;
}

// The narrow forms store only a valid value.
bool TypuByte(std::string_view text, uint8_t *value) {
  uint32_t v;
  if (!ZPodanegoZakresu(text, 0, 255, &v)) return false;
  *value = static_cast<uint8_t>(v);
  return true;
}

}  // namespace

bool ZnakJestCyfra(char ch, uint8_t *digit) {
  const bool cyfra = Cyfra(ch);
  *digit = cyfra ? static_cast<uint8_t>(ch - '0') : 0;
  return cyfra;
}

bool ZnakJestKropkaLubPrzecinkiem(char ch) { return ch == '.' || ch == ','; }

bool PoprawnyNapisOpisujacyParzystosc(const char *text, uint8_t *parity) {
  if (NapisZaDlugi(text)) return false;
  const std::string s = WielkieLitery(text);
  // The codes of the serial port's parity setting.
  if (s == "NONE" || s == "N") {
    *parity = 0;
  } else if (s == "ODD" || s == "O") {
    *parity = 1;
  } else if (s == "EVEN" || s == "E") {
    *parity = 2;
  } else {
    return false;
  }
  return true;
}

bool PoprawnaLiczbaSzesciobajtowaDec(const char *text, uint8_t *value6) {
  if (NapisZaDlugi(text)) return NiepoprawnaSzesciobajtowa(value6);
  return SzesciobajtowaDec(text, value6);
}

bool PoprawnaLiczbaSzesciobajtowaHex(const char *text, uint8_t *value6) {
  if (NapisZaDlugi(text)) return NiepoprawnaSzesciobajtowa(value6);
  return SzesciobajtowaHex(text, value6);
}

bool PoprawnaLiczbaSzesciobajtowaWCudzyslowie(const char *text, uint8_t *value6) {
  if (NapisZaDlugi(text)) return NiepoprawnaSzesciobajtowa(value6);
  return SzesciobajtowaWCudzyslowie(text, value6);
}

bool PoprawnaLiczbaSzesciobajtowa(const char *text, uint8_t *value6) {
  if (NapisZaDlugi(text)) return NiepoprawnaSzesciobajtowa(value6);
  return Szesciobajtowa(text, value6);
}

bool PoprawnaLiczbaTypuLong(const char *text, uint32_t *value) {
  if (NapisZaDlugi(text)) {
    *value = 0;
    return false;
  }
  return TypuLong(text, value);
}

bool PoprawnaLiczbaZPodanegoZakresu(const char *text, uint32_t low, uint32_t high, uint32_t *value) {
  if (NapisZaDlugi(text)) {
    *value = 0;
    return false;
  }
  return ZPodanegoZakresu(text, low, high, value);
}

bool PoprawnaLiczbaTypuWord(const char *text, uint32_t *value) {
  uint32_t v;
  if (NapisZaDlugi(text) || !ZPodanegoZakresu(text, 0, 65535, &v)) return false;
  *value = v;
  return true;
}

bool PoprawnaLiczbaTypuByte(const char *text, uint8_t *value) {
  return !NapisZaDlugi(text) && TypuByte(text, value);
}

bool PoprawnaLiczbaTypuBoolean(const char *text, uint8_t *value) {
  uint32_t v;
  if (NapisZaDlugi(text) || !ZPodanegoZakresu(text, 0, 1, &v)) return false;
  *value = static_cast<uint8_t>(v);
  return true;
}

bool PoprawnaLiczbaHEXTypuByte(const char *text, uint8_t *value) {
  if (NapisZaDlugi(text)) return false;
  // With "0x" in front, only bare hexadecimal digits make a number: a marker of the
  // text's own, or a leading space, leaves something that is not a digit.
  return TypuByte("0x" + std::string(text), value);
}

bool PoprawnaLiczbaZmiennoprzecinkowa(const char *text, uint32_t *value, uint8_t *decimals) {
  *value = 0;
  *decimals = 0;
  const std::string_view s = text;
  if (s.empty() || s.size() > NajdluzszyTekst) return false;
  std::string cyfry;
  int poPrzecinku = -1;  // digits after the separator; -1 before it
  for (char c : s) {
    if (ZnakJestKropkaLubPrzecinkiem(c)) {
      if (cyfry.empty() || poPrzecinku >= 0) return false;
      poPrzecinku = 0;
    } else if (Cyfra(c)) {
      cyfry += c;
      if (poPrzecinku >= 0) ++poPrzecinku;
    } else {
      return false;
    }
  }
  if (!Cyfra(s.back())) return false;
  int miejsca = poPrzecinku < 0 ? 0 : poPrzecinku;
  while (miejsca > 0 && cyfry.back() == '0') {
    cyfry.pop_back();
    --miejsca;
  }
  uint32_t v;
  if (!TypuLong(cyfry, &v)) return false;
  *value = v;
  *decimals = static_cast<uint8_t>(miejsca);
  return true;
}

bool PoprawnaLiczbaOsmiobajtowa(const char *text) {
  if (NapisZaDlugi(text)) return false;
  TekstNaLiczbeOsmiobajtowa(text);
  return StatusKonwersji == KonwersjaPoprawna;
}
