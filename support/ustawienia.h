// The driver's settings file, the contract between a driver and whoever starts it: one
// data line ("$") per setting, in this order, the first 13 required and the 14th (the
// output share mode) optional. The driver reads it with reasons of its own for every
// bad line; the supervisor writes one for each run from the job's own. Both name the
// lines through Ustawienie, so that a position means the same on both sides.
//
// Read and written through the line files, on the calling thread only (they are not
// re-entrant), with the line end they have at start ("\r\n"): a driver reads this file
// before its first line has given it another.
#pragma once

#include <string>
#include <vector>

enum Ustawienie : int {
  UstawienieKoncaLinii,      // bytes joined by ":", 13:10 for CR LF
  UstawienieKonfiguracji,    // the path of KONFIG.TXT
  UstawienieRaportu,         // the path of RAPORT.TXT
  UstawienieKomentarzy,      // the path of KOMENT.TXT
  UstawienieModkonf,         // the path of MODKONF.TXT
  UstawienieBufora,          // the path of ECRTBUF.TXT
  UstawienieKomunikatu,      // the server link's message number[:identity]
  UstawienieSladu,           // the trace switch
  UstawienieStartuWstrzymanego,
  UstawienieNazywaniaPliku,  // naming the file in the report
  UstawienieInterwaluLicznika,
  UstawienieInterwaluLinii,
  UstawienieInterwaluWyjscia,
  UstawienieWspoldzieleniaWyjscia,  // optional at the end of the file
  LiczbaUstawien
};

constexpr int WymaganeUstawienia = UstawienieWspoldzieleniaWyjscia;

// What the setting holds, in words for a reason that names a bad line.
const char *OpisUstawienia(Ustawienie u);

// The settings as text, the first field of each data line in file order.
struct PlikUstawien {
  std::vector<std::string> pola;

  bool ma(Ustawienie u) const { return static_cast<size_t>(u) < pola.size(); }
  bool pelny() const { return pola.size() >= static_cast<size_t>(WymaganeUstawienia); }
  const std::string &pole(Ustawienie u) const { return pola[static_cast<size_t>(u)]; }
  // Sets one setting, keeping the others; lines before it that are missing stay empty.
  void ustawienie(Ustawienie u, std::string wartosc);
};

enum class OdczytUstawien { Przeczytany, BrakPliku, ZaDlugaLinia };

// How the lines of a file to read end: as a driver reads them (CR LF), or either CR LF
// or LF alone, for a file a person keeps that is rewritten before a driver reads it.
enum class KonceLiniiUstawien { JakSterownik, Dowolne };

// The data lines of the file, at most LiczbaUstawien; comment, empty and other lines
// are passed over. Przeczytany says nothing of how many there were (see pelny()).
OdczytUstawien OdczytaniePlikuUstawien(const char *nazwa, PlikUstawien &u,
                                       KonceLiniiUstawien konce = KonceLiniiUstawien::JakSterownik);

enum class ZapisUstawien { Zapisany, ZaDlugiePole, BladZapisu };

// Writes the file anew, one data line per setting. A field whose line would pass the
// 255 characters a driver reads is refused before anything is written; BladZapisu
// leaves errno.
ZapisUstawien ZapisaniePlikuUstawien(const char *nazwa, const PlikUstawien &u);
