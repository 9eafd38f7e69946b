#include "driver/wymiana.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "driver/laczekasy.h"
#include "driver/powod.h"
#include "driver/ramkowe.h"
#include "driver/serwer.h"
#include "driver/wynik.h"
#include "platform/ports/portmap.h"
#include "platform/win/win32.h"

uint8_t RodzajOdpowiedzi = 0;
bool PierwszaWymiana = true;
uint8_t TypUrzadzenia = 0;

namespace {

constexpr uint8_t Escape = 0x1B;
constexpr uint8_t Ack = 0x06;

// How far the exchange got, for the reason of its failure: the bytes received of the
// answer and the last of them.
unsigned odebrane = 0;
uint8_t ostatni = 0;
bool zlyPierwszyBajt = false;  // the first answer byte was not ACK
uint32_t bladLinii = 0;        // the line errors the last answer byte came with

// The length of one record in the command's answer (0: none). A 0xFF at the head of a
// record ends a list answer early: the register has no more records.
uint8_t DlugoscRekordu(uint8_t rozkaz, uint8_t dlugoscOdpowiedzi, uint8_t dlugoscDanych,
                       uint8_t dlugoscRepliki) {
  switch (rozkaz) {
    case 0x0A:
    case 0x0B:
      return dlugoscOdpowiedzi == 110 && dlugoscDanych == 0 && dlugoscRepliki == 0 ? 27 : 0;
    case 0x47:
    case 0x48:
      return 13;
    case 0xA1:
      switch (BuforRozkazu[0]) {
        case 0x00:
        case 0x80:
          return 17;
        case 0x01:
        case 0x81:
          return 21;
        case 0x02:
        case 0x82:
          return TypUrzadzenia == 0x75 || TypUrzadzenia == 0x76 ? 33 : 30;
        case 0x03:
        case 0x83:
          return 38;
        case 0x10:
        case 0x90:
          return 12;
        default:
          return 0;  // no defined length: the answer is read whole
      }
    case 0xA2:
    case 0xA3:
    case 0xA5:
      return 11;
    case 0xAD:
    case 0xAE:
      return 16;
    case 0xD5:
    case 0xD6:
      return 29;
    case 0xE7:
      return 4;
    case 0xE9:
    case 0xEE:
      return 20;
    case 0xEA:
      return 8;
    default:
      return 0;
  }
}

// The byte just received as answer byte k (k >= 2) ends the answer: it is 0xFF at the
// head of a record.
bool KoniecRekordow(uint8_t bajt, unsigned k, uint8_t dlugoscRekordu) {
  return dlugoscRekordu != 0 && bajt == 0xFF && (k - 1) % dlugoscRekordu == 1;
}

bool RozkazStatusu(uint8_t rozkaz) {
  return rozkaz == 0x9B || rozkaz == 0x94 || rozkaz == 0x95 || rozkaz == 0x96;
}

// The first reply byte of these commands is no status (the mark the framed link gets).
bool BrakStatusu(uint8_t rozkaz) {
  switch (rozkaz) {
    case 0xE5:
    case 0x9A:
    case 0x72:
    case 0x31:
    case 0xF9:
    case 0x11:
    case 0xFC:
      return true;
    case 0xA0:
      return TypUrzadzenia < 0x74;
    default:
      return false;
  }
}

uint8_t WynikPierwszegoBajtu(uint8_t bajt) {
  switch (bajt) {
    case 0x01:
      return Wynik::PierwszyBajt01;
    case 0x15:
      return Wynik::Nak;
    case 0x65:
      return Wynik::PierwszyBajt65;
    case 0xC8:
      return Wynik::OdpowiedzC8;
    default:
      return Wynik::NiepoprawnaOdpowiedz;
  }
}

// The result of a reply status other than 0: 100 + s for the register's error set.
uint8_t WynikStatusu(uint8_t s) {
  bool bladKasy = (s >= 2 && s <= 5) || (s >= 7 && s <= 18) || (s >= 100 && s <= 112) || s == 115 ||
                  s == 117 || (s >= 120 && s <= 132);
  return bladKasy ? Wynik::BladKasy(s) : Wynik::NiepoprawnaOdpowiedz;
}

// The line errors as words, for the reason.
std::string BledyLinii(uint32_t bledy) {
  static constexpr struct {
    uint32_t bit;
    const char *nazwa;
  } nazwy[] = {{win::CE_FRAME, "framing"}, {win::CE_RXPARITY, "parity"}, {win::CE_OVERRUN, "overrun"},
               {win::CE_BREAK, "break"},   {win::CE_RXOVER, "input queue overflow"}};
  std::string s;
  for (const auto &n : nazwy) {
    if ((bledy & n.bit) == 0) continue;
    if (!s.empty()) s += ", ";
    s += n.nazwa;
  }
  return s;
}

// One exchange's conversation with the register, as the command sets it.
struct Rozmowa {
  uint8_t rozkaz, dlugoscOdpowiedzi, dlugoscDanych, dlugoscRepliki, dlugoscRekordu;
};

// The way an exchange reaches the register: the direct line, on which the exchange
// itself sends each part and reads each answer byte as it comes, or the framed
// multiplexer link, which carries the whole conversation in one frame and hands back
// the whole answer. The exchange reads the answer the same way from either.
struct Polaczenie {
  // Sends the command; false with KodWyniku set. The framed link sends the whole
  // conversation and receives the whole answer here.
  bool (*rozpoczecie)(const Rozmowa &r);
  // Sends the data bytes that follow the first answer.
  bool (*wyslanieDanych)(const Rozmowa &r);
  // The next answer byte and the line errors it came with; false with KodWyniku set
  // when there is none.
  bool (*odebranie)(uint8_t &bajt, uint32_t &bledy);
  // The next `ile` answer bytes are read in a row (a direct line wakes once for them).
  void (*zapowiedz)(size_t ile);
  // Status 122 brings two more bytes, which are read (the multiplexer does not pass
  // them on).
  bool bajtyPoStatusie122;
};

bool WyslanieBajtuNaLinii(uint8_t bajt) {
  WyslanieBajtuLacza(bajt);
  return !PrzekroczenieCzasu;
}

bool RozpoczecieNaLinii(const Rozmowa &r) {
  // What is still in the input belongs to an answer given up on; it must not be taken
  // for the head of this one.
  CzyszczenieWejsciaLacza();
  if (WyslanieBajtuNaLinii(Escape) && WyslanieBajtuNaLinii(r.rozkaz)) return true;
  KodWyniku = Wynik::TimeoutNadawania;
  return false;
}

bool WyslanieDanychNaLinii(const Rozmowa &r) {
  for (unsigned i = 0; i < r.dlugoscDanych; ++i) {
    if (!WyslanieBajtuNaLinii(BuforRozkazu[i])) {
      KodWyniku = Wynik::TimeoutNadawania;
      return false;
    }
  }
  if (r.dlugoscDanych != 0 && r.dlugoscRepliki == 0) {
    // No reply confirms the data: give the register time to take them.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (PrzekroczenieCzasu) {
      KodWyniku = Wynik::TimeoutNadawania;
      return false;
    }
  }
  return true;
}

bool OdebranieZLinii(uint8_t &bajt, uint32_t &bledy) {
  bajt = OdebranieBajtuLacza();
  if (PrzekroczenieCzasu) {
    KodWyniku = Wynik::TimeoutOdbierania;
    return false;
  }
  bledy = BladLinii;
  return true;
}

// The framed link's answer and how much of it the exchange has read.
TOdpowiedz odpowiedzRamki{};
unsigned przeczytaneZRamki = 0;

bool RozpoczecieRamkowe(const Rozmowa &r) {
  WymianaRamkowa(r.rozkaz, r.dlugoscOdpowiedzi, r.dlugoscDanych, r.dlugoscRepliki, r.dlugoscRekordu,
                 BrakStatusu(r.rozkaz));
  if (KodWyniku != Wynik::Sukces) return false;
  odpowiedzRamki = OdebranaOdpowiedz();
  przeczytaneZRamki = 0;
  return true;
}

// The frame carried the data with the command.
bool DaneWRamce(const Rozmowa &) { return true; }

void BezZapowiedzi(size_t) {}

bool OdebranieZRamki(uint8_t &bajt, uint32_t &) {
  if (przeczytaneZRamki >= odpowiedzRamki.dlugosc) {
    KodWyniku = Wynik::OdpowiedzZbytKrotka;
    return false;
  }
  bajt = odpowiedzRamki.bajty[przeczytaneZRamki++];
  return true;
}

constexpr Polaczenie NaLinii{RozpoczecieNaLinii, WyslanieDanychNaLinii, OdebranieZLinii, ZapowiedzOdbioru, true};
constexpr Polaczenie Ramkowe{RozpoczecieRamkowe, DaneWRamce, OdebranieZRamki, BezZapowiedzi, false};

// The link of the exchange under way.
const Polaczenie *polaczenie = &NaLinii;

// One incoming byte, counted for the reason. False when none came or it came damaged;
// KodWyniku then holds the failure.
bool OdebranieBajtu(uint8_t &bajt) {
  uint32_t bledy = 0;
  if (!polaczenie->odebranie(bajt, bledy)) return false;
  ++odebrane;
  ostatni = bajt;
  if (bledy != 0) {
    // A damaged byte is no data: the answer it belongs to is not a valid one.
    bladLinii = bledy;
    KodWyniku = Wynik::NiepoprawnaOdpowiedz;
    return false;
  }
  return true;
}

// Receives answer bytes 2 ... dlugosc into BuforOdpowiedzi from position 0.
bool OdebranieReszty(unsigned dlugosc, uint8_t dlugoscRekordu) {
  for (unsigned k = 2; k <= dlugosc; ++k) {
    // Read in a row: up to the end, or to the next byte that may end the records.
    unsigned ostatniWRzedzie = dlugosc;
    if (dlugoscRekordu != 0)
      for (unsigned m = k; m < dlugosc; ++m)
        if ((m - 1) % dlugoscRekordu == 1) {
          ostatniWRzedzie = m;
          break;
        }
    polaczenie->zapowiedz(ostatniWRzedzie - k + 1);
    uint8_t bajt = 0;
    if (!OdebranieBajtu(bajt)) return false;
    BuforOdpowiedzi[k - 2] = bajt;
    if (KoniecRekordow(bajt, k, dlugoscRekordu)) break;
  }
  return true;
}

// The exchange proper, with the port locked; false ends it with KodWyniku set.
bool WymianaNaZablokowanymLaczu(const Rozmowa &r) {
  if (!polaczenie->rozpoczecie(r)) return false;
  const uint8_t rozkaz = r.rozkaz, dlugoscOdpowiedzi = r.dlugoscOdpowiedzi,
                dlugoscRepliki = r.dlugoscRepliki, dlugoscRekordu = r.dlugoscRekordu;

  if (dlugoscOdpowiedzi != 0) {
    uint8_t pierwszy = 0;
    if (!OdebranieBajtu(pierwszy)) return false;
    BuforOdpowiedzi[0] = pierwszy;
    if (!RozkazStatusu(rozkaz) && pierwszy != Ack) {
      KodWyniku = WynikPierwszegoBajtu(pierwszy);
      zlyPierwszyBajt = true;
      return false;
    }
    if (!OdebranieReszty(dlugoscOdpowiedzi, dlugoscRekordu)) return false;
  }

  if (!polaczenie->wyslanieDanych(r)) return false;

  if (dlugoscRepliki == 0) return true;
  uint8_t status = 0;
  if (!OdebranieBajtu(status)) return false;
  BuforOdpowiedzi[0] = status;
  unsigned dlugosc = dlugoscRepliki;
  bool sprawdzany = true;
  switch (rozkaz) {
    case 0xE5:
      switch (status) {
        case 0xFA:
          dlugosc = TypUrzadzenia == 0x18 || TypUrzadzenia == 0x1B ? 39 : 43;
          break;
        case 0xFB:
          dlugosc = 18;
          break;
        case 0xFC:
          dlugosc = 9;
          break;
        case 0xFD:
        case 0xFE:
          dlugosc = 1;
          break;
        default:
          KodWyniku = Wynik::NiepoprawnaOdpowiedz;
          return false;
      }
      RodzajOdpowiedzi = status;
      sprawdzany = false;
      break;
    case 0x9A:
    case 0xFC:
    case 0x4D:
      RodzajOdpowiedzi = status;
      sprawdzany = false;
      break;
    case 0xA0:
      if (TypUrzadzenia < 0x74 && status == Ack) status = 0;
      break;
    case 0x72:
    case 0x31:
    case 0xF9:
    case 0x11:
      sprawdzany = false;
      break;
    default:
      break;
  }
  if (sprawdzany && status != 0) {
    KodWyniku = WynikStatusu(status);
    // The two bytes after status 122 are read; the result stays 222.
    if (KodWyniku != Wynik::StatusDodatkowy || !polaczenie->bajtyPoStatusie122) return false;
    dlugosc = 3;
  }
  return OdebranieReszty(dlugosc, dlugoscRekordu);
}

// Why the exchange of `rozkaz` failed, by its result: the command, the port and what
// the register did.
void PowodWymiany(uint8_t rozkaz) {
  const uint8_t kod = KodWyniku;
  char co[400];
  if (LaczeUtracone()) {
    // The result keeps its number (KOMENT.TXT and the supervisors know them); the
    // reason tells that no waiting would have helped, and how the device went where the
    // port knows it.
    const std::string jak = portmap::LastGoneReason();
    if (jak.empty())
      std::snprintf(co, sizeof co,
                    "the port's device went away (unplugged, switched off, the network serial "
                    "server's connection closed or reset, or the other side of a pseudo-terminal "
                    "closed), after %u bytes of the answer",
                    odebrane);
    else
      std::snprintf(co, sizeof co, "the port's device went away (%s), after %u bytes of the answer", jak.c_str(),
                    odebrane);
  } else if (kod == Wynik::TimeoutNadawania)
    std::snprintf(co, sizeof co, "a byte of the command could not be sent in time");
  else if (kod == Wynik::TimeoutOdbierania)
    std::snprintf(co, sizeof co, "no answer byte came within %u ms, after %u bytes of the answer", CzasOdbioruBajtu,
                  odebrane);
  else if (kod == Wynik::Nak)
    std::snprintf(co, sizeof co, "the register refused the command with NAK (0x15)");
  else if (kod == Wynik::PortKasyNieOtwarty)
    std::snprintf(co, sizeof co, "the port is not open");
  else if (kod == Wynik::BrakRamki)
    std::snprintf(co, sizeof co, "no complete answer frame came in time from the multiplexer");
  else if (kod == Wynik::BladCrcRamki)
    std::snprintf(co, sizeof co, "the multiplexer's answer frame has a wrong CRC");
  else if (kod == Wynik::OdpowiedzZbytKrotka)
    std::snprintf(co, sizeof co, "the answer frame holds fewer bytes than the command reads");
  else if (kod >= Wynik::StatusMultipleksera1 && kod <= Wynik::InnyStatusMultipleksera)
    std::snprintf(co, sizeof co, "the multiplexer reported status %u", kod);
  else if (bladLinii != 0)
    std::snprintf(co, sizeof co, "answer byte %u came with a line error (%s): the answer is damaged", odebrane,
                  BledyLinii(bladLinii).c_str());
  else if (zlyPierwszyBajt)
    std::snprintf(co, sizeof co, "the register answered 0x%02X in place of ACK (0x06)", ostatni);
  else if (kod > Wynik::BladKasy(0))
    std::snprintf(co, sizeof co, "the register reported error status %u", kod - 100u);
  else
    std::snprintf(co, sizeof co, "wrong answer: byte %u of it was 0x%02X", odebrane, ostatni);
  UstawieniePowodu("command 0x%02X on %s: %s", rozkaz, OpisPortu(), co);
}

void WymianaWlasciwa(uint8_t rozkaz, uint8_t dlugoscOdpowiedzi, uint8_t dlugoscDanych,
                     uint8_t dlugoscRepliki) {
  odebrane = 0;
  ostatni = 0;
  zlyPierwszyBajt = false;
  bladLinii = 0;
  uint8_t dlugoscRekordu = DlugoscRekordu(rozkaz, dlugoscOdpowiedzi, dlugoscDanych, dlugoscRepliki);
  if (!BlokadaLacza()) {
    // A port that is not open (RESUME could not open it again, or it never opened)
    // is the cause to report, not a byte that could not be sent.
    KodWyniku = LaczeOtwarte() ? Wynik::TimeoutNadawania : Wynik::PortKasyNieOtwarty;
    if (!LaczeOtwarte()) {
      // RESUME could not open it again: the port map's record tells why.
      UstawieniePowodu("command 0x%02X: the port is not open (%s)", rozkaz, PowodPortu());
    } else {
      // The drivers that share the line keep its lock file open: they are the ones to name.
      const std::string blokada = PlikBlokadyLacza();
      UstawieniePowodu("command 0x%02X on %s: another driver held the line for %u s", rozkaz, OpisPortu(),
                       CzasOczekiwaniaNaBlokade / 1000);
      if (!blokada.empty())
        DopisanieDoPowodu(" (its lock file %s: %s)", blokada.c_str(), PowodOtwarcia(EBUSY, blokada.c_str()));
    }
    return;
  }
  polaczenie = TrybRamkowy ? &Ramkowe : &NaLinii;
  WymianaNaZablokowanymLaczu({rozkaz, dlugoscOdpowiedzi, dlugoscDanych, dlugoscRepliki, dlugoscRekordu});
  if (KodWyniku != Wynik::Sukces) PowodWymiany(rozkaz);
  OdblokowanieLacza();
}

}  // namespace

void WykonanieRozkazu(uint8_t rozkaz, uint8_t dlugoscOdpowiedzi, uint8_t dlugoscDanych,
                      uint8_t dlugoscRepliki) {
  for (;;) {
    ObslugaSerwera();
    if (KodWyniku != Wynik::Sukces) return;
    WymianaWlasciwa(rozkaz, dlugoscOdpowiedzi, dlugoscDanych, dlugoscRepliki);
    ++LicznikWymian;
    RaportPoWymianie();
    if (!PierwszaWymiana) return;
    // A register that has just been switched on may miss the run's first command.
    PierwszaWymiana = false;
    if (KodWyniku != Wynik::TimeoutOdbierania || LaczeUtracone()) return;
    KodWyniku = Wynik::Sukces;
  }
}

void ZerowanieStanuWymiany() {
  PierwszaWymiana = true;
  TypUrzadzenia = 0;
  RodzajOdpowiedzi = 0;
  LicznikWymian = 0;
  polaczenie = &NaLinii;
  odpowiedzRamki = {};
  przeczytaneZRamki = 0;
}
