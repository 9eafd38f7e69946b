#include "driver/ramkowe.h"

#include <chrono>
#include <cstring>

#include "driver/bufory.h"
#include "driver/laczekasy.h"
#include "driver/wynik.h"
#include "support/ramka.h"

bool TrybRamkowy = false;
uint8_t KanalMultipleksera = 1;
uint32_t PredkoscZadana = 0;
char HasloMultipleksera[9];
char NoweHaslo[9];
uint8_t LimitPowtorzen = 0;
uint16_t SlowoLacza = 0;
uint8_t BajtSterujacy = 0;

bool Kontynuacja = false;
bool CosOdebrano = false;

namespace {

constexpr uint8_t Escape = 0x1B;
// Bytes the receiver takes for one frame before it gives up on a babbling line.
constexpr int NajwiecejBajtowNaRamke = 1024;
// Once a frame has started, its bytes follow one another at the line's pace (half a
// millisecond at 19200 bit/s); a gap this long means the frame stopped coming. It
// leaves room for a network serial server or a USB adapter that passes bytes on in
// bursts.
constexpr uint32_t CzasMiedzyBajtamiRamki = 250;  // ms
// The lowest written speed the answer wait reckons with.
constexpr uint32_t NajnizszaPredkosc = 300;

// The register's bytes of the exchange under way (data, answer and reply counts) and
// its phases (a first answer, a reply), for the time its answer may take.
uint32_t dlugoscRozmowy = 0;
uint32_t fazyRozmowy = 1;

TKoderRamki ramkaWyslana;
TOdbiorRamki ramkaOdebrana;
TCialoRamki cialo;

// Received data: BuforOdpowiedzi[0 ... liczbaOdebranych - 1].
int liczbaOdebranych = 0;

// The recovery's counters and the once-only control frames of statuses 39 ... 41,
// reset at the start of every command exchange and of every repeated control exchange.
uint8_t licznikPowtorzen = 0;
uint8_t licznikPonowien = 0;
bool wyslanoHaslo = false;
bool wyslanoSlowo4 = false;
bool wyslanoSlowo5 = false;

// Whether the received data are a good answer: the last frame received was sound with
// status 0 (or completed a two-part answer) and answered the command, a repeat (6), a
// second part (8) or a control operation of its own, not a password or a link word
// (3 ... 5), which carry no answer. A recovery that cleared a result without such a
// frame leaves the previous answer in place, which must not pass for the repeated one.
bool dobraOdpowiedz = false;
uint8_t kodWyslanej = 0;  // control code of the last frame sent; 0 for a command frame
uint8_t ostatniBlad = 0;  // the last result the recovery cleared

// The time an answer frame may take to start. The multiplexer passes the command on
// to the register at the written speed and waits for all of its answer before it
// answers itself. On the direct link a register may think up to the byte layer's
// receive time-out before each phase of its answer (the first answer, the reply after
// the data), so a register that works directly works through the multiplexer when
// each phase gets that time, and the wire time of the register's bytes (10 bits each)
// comes on top. A written speed below 300 bit/s counts as 300, which caps the wait at
// about 28 s (two phases and 767 bytes); a written speed of 0 counts as 19200.
uint32_t CzasDoOdpowiedzi() {
  uint32_t predkosc = PredkoscZadana == 0 ? 19200 : PredkoscZadana < NajnizszaPredkosc ? NajnizszaPredkosc : PredkoscZadana;
  uint64_t bajty = 2 + dlugoscRozmowy;
  return fazyRozmowy * CzasOdbioruBajtu + static_cast<uint32_t>((bajty * 10 * 1000 + predkosc - 1) / predkosc);
}

void ZerowanieLicznikow() {
  licznikPowtorzen = 0;
  licznikPonowien = 0;
  wyslanoHaslo = wyslanoSlowo4 = wyslanoSlowo5 = false;
}

// The result of a status other than a good frame's, in the order the link tests them.
uint8_t WynikStatusu(uint8_t s) {
  switch (s & 0x0F) {
    case 1: return Wynik::StatusMultipleksera1;
    case 2: return Wynik::StatusMultipleksera2;
    case 3: return Wynik::StatusMultipleksera3;
    case 4: return Wynik::StatusMultipleksera4;
    default: break;
  }
  if ((s & 0x10) != 0) return Wynik::HasloWymagane;
  if ((s & 0x20) != 0) return Wynik::StatusBit5;
  if ((s & 0x40) != 0) return Wynik::StatusBit6;
  switch (s & 0x0F) {
    case 5: return Wynik::TimeoutNadawania;
    case 6: return Wynik::TimeoutOdbierania;
    case 7: return Wynik::StatusMultipleksera7;
    case 8: return Wynik::PierwszaCzescOdpowiedzi;
    default: return Wynik::InnyStatusMultipleksera;
  }
}

// Takes the decoded answer's data (after length and status, before the CRC) as the
// received data, or after the data already received. False when the joined answer
// would not fit the answer buffer.
bool PrzyjecieDanych(bool dopisanie) {
  int ile = cialo.dlugosc - 4;
  int od = dopisanie ? liczbaOdebranych : 0;
  if (od + ile > static_cast<int>(sizeof BuforOdpowiedzi)) return false;
  std::memcpy(BuforOdpowiedzi + od, cialo.bajty + 2, static_cast<size_t>(ile));
  liczbaOdebranych = od + ile;
  return true;
}

// Runs one control exchange once (first occurrence in this recovery) or stops.
bool RazSterujaca(bool &wyslano, uint8_t kod) {
  if (wyslano) return false;
  wyslano = true;
  ostatniBlad = KodWyniku;
  KodWyniku = Wynik::Sukces;
  WymianaSterujaca(kod);
  return true;
}

// After an exchange that got no complete answer, its answer may still come, and the
// next frame (this driver's or, once the lock is given up, another driver's on the
// same multiplexer) would take it for its own: answer frames carry no channel. So the
// line is kept until it has been quiet for as long as an answer may take, and what
// arrives meanwhile is dropped. A line that never falls quiet is given up after four
// such waits; the next frame drops what is left in the input before it goes.
void CzekanieNaCisze() {
  using Zegar = std::chrono::steady_clock;
  const uint32_t cisza = CzasDoOdpowiedzi();
  const Zegar::time_point najdluzej = Zegar::now() + 4 * std::chrono::milliseconds(cisza);
  if (!BlokadaLacza()) return;
  for (;;) {
    OdebranieBajtuLaczaWCzasie(cisza);
    if (PrzekroczenieCzasu || Zegar::now() >= najdluzej) break;
  }
  PrzekroczenieCzasu = false;
  OdblokowanieLacza();
}

// The recovery of e was to give back an answer that stands: a repeated one (34, 33)
// or one completed by its second part (53).
bool OdpowiedzStoi(uint8_t e) {
  return e == Wynik::BladCrcRamki || e == Wynik::PierwszaCzescOdpowiedzi || e == Wynik::BrakRamki;
}

// After such a recovery ended with 0: the answer stands only when a good frame brought
// it. Otherwise (the repeat or the second part was answered with status 1, which asks
// for a frame to be sent again that nobody sends) the exchange ends with the failure
// the recovery cleared last.
void SprawdzenieOdpowiedzi() {
  if (KodWyniku == Wynik::Sukces && !dobraOdpowiedz) KodWyniku = ostatniBlad;
}

}  // namespace

void WyslanieRamki(bool sterujaca, uint8_t rozkazLubKod, uint8_t dlugoscOdpowiedzi,
                   uint8_t dlugoscDanych, uint8_t dlugoscRepliki, uint8_t dlugoscRekordu,
                   bool danePoPotwierdzeniu, bool brakStatusu) {
  uint8_t pola[8 + 256];
  int n = 0;
  uint8_t flagi = static_cast<uint8_t>((KanalMultipleksera - 1) & FlagaKanalu);
  if (PredkoscZadana == 19200) flagi |= FlagaPredkosci19200;
  if (!sterujaca) {
    flagi |= FlagaRozkazu;
    if (danePoPotwierdzeniu) flagi |= FlagaDanePoPotwierdzeniu;
    if (brakStatusu) flagi |= FlagaBrakStatusu;
  }
  kodWyslanej = sterujaca ? rozkazLubKod : 0;
  pola[n++] = flagi;
  pola[n++] = sterujaca ? 0 : dlugoscOdpowiedzi;
  pola[n++] = sterujaca ? 0 : dlugoscRepliki;
  pola[n++] = sterujaca ? 0 : dlugoscRekordu;
  if (!sterujaca) pola[n++] = Escape;
  pola[n++] = rozkazLubKod;
  std::memcpy(pola + n, BuforRozkazu, dlugoscDanych);
  n += dlugoscDanych;
  if (!ZbudowanieRamki(ramkaWyslana, pola, n)) {
    KodWyniku = Wynik::TimeoutNadawania;
    return;
  }
  if (!BlokadaLacza()) {
    KodWyniku = Wynik::TimeoutNadawania;
    return;
  }
  // Whatever is still in the input belongs to an answer given up on (the rest of a cut
  // frame, an answer that came too late): only what follows this frame answers it.
  CzyszczenieWejsciaLacza();
  WyslanieBajtowLacza(ramkaWyslana.bufor, static_cast<size_t>(ramkaWyslana.dlugosc));
  if (PrzekroczenieCzasu) KodWyniku = Wynik::TimeoutNadawania;
  OdblokowanieLacza();
}

void OdebranieRamki() {
  ZerowanieOdbioru(ramkaOdebrana);
  CosOdebrano = false;
  dobraOdpowiedz = false;
  if (!BlokadaLacza()) {
    KodWyniku = Wynik::BrakRamki;
    return;
  }
  // Until the frame's header is whole, the wait is for the answer to start: bytes
  // before it (noise, a stray header character) do not shorten it. From then on the
  // frame's bytes follow each other at the line's pace.
  using Zegar = std::chrono::steady_clock;
  const Zegar::time_point poczatekDo = Zegar::now() + std::chrono::milliseconds(CzasDoOdpowiedzi());
  StanOdbioru stan = StanOdbioru::Dalej;
  // A byte that came with a line error spoils the frame however its CRC reads.
  bool uszkodzona = false;
  for (int i = 0; stan == StanOdbioru::Dalej; ++i) {
    if (i == NajwiecejBajtowNaRamke) {
      KodWyniku = Wynik::BrakRamki;
      break;
    }
    uint32_t limit = CzasMiedzyBajtamiRamki;
    if (ramkaOdebrana.dlugosc < DlugoscNaglowka) {
      auto zostalo = std::chrono::ceil<std::chrono::milliseconds>(poczatekDo - Zegar::now()).count();
      limit = zostalo > 0 ? static_cast<uint32_t>(zostalo) : 0;
    }
    uint8_t bajt = limit == 0 ? 0 : OdebranieBajtuLaczaWCzasie(limit);
    if (limit == 0 || PrzekroczenieCzasu) {
      KodWyniku = Wynik::BrakRamki;
      break;
    }
    CosOdebrano = true;
    if (BladLinii != 0) uszkodzona = true;
    stan = PrzyjecieBajtu(ramkaOdebrana, bajt);
  }
  OdblokowanieLacza();
  if (stan == StanOdbioru::Dalej) return;
  if (stan != StanOdbioru::Kompletna || uszkodzona) {
    KodWyniku = Wynik::BladCrcRamki;
    return;
  }
  DekodowanieRamki(ramkaOdebrana, cialo);
  if (cialo.crc != 0) {
    KodWyniku = Wynik::BladCrcRamki;
    return;
  }
  uint8_t s = cialo.bajty[1];
  if (s == 0 || ((s & 0x0F) == 8 && Kontynuacja)) {
    if (!PrzyjecieDanych(Kontynuacja)) {
      KodWyniku = Wynik::BladCrcRamki;
      return;
    }
    Kontynuacja = false;
    dobraOdpowiedz = kodWyslanej < SterowanieHaslo || kodWyslanej > SterowanieSlowo5;
    return;
  }
  KodWyniku = WynikStatusu(s);
  if (KodWyniku == Wynik::PierwszaCzescOdpowiedzi) {
    PrzyjecieDanych(false);
    Kontynuacja = true;
  }
}

void WymianaSterujaca(uint8_t kod) {
  if (kod < SterowanieTekst || kod > SterowanieDrugaCzesc) {
    KodWyniku = Wynik::StatusMultipleksera2;
    return;
  }
  uint8_t zachowany[sizeof BuforRozkazu];
  std::memcpy(zachowany, BuforRozkazu, sizeof BuforRozkazu);
  uint8_t ile = 0;
  switch (kod) {
    case SterowanieNoweHaslo:
      std::memcpy(BuforRozkazu, NoweHaslo, 8);
      ile = 8;
      break;
    case SterowanieHaslo:
      std::memcpy(BuforRozkazu, HasloMultipleksera, 8);
      ile = 8;
      break;
    case SterowanieSlowo4:
    case SterowanieSlowo5:
      BuforRozkazu[0] = static_cast<uint8_t>(SlowoLacza & 0xFF);
      BuforRozkazu[1] = static_cast<uint8_t>(SlowoLacza >> 8);
      ile = 2;
      break;
    case SterowanieBajt:
      BuforRozkazu[0] = BajtSterujacy;
      ile = 1;
      break;
    default:
      break;
  }
  WyslanieRamki(true, kod, 0, ile, 0, 0, false, false);
  std::memcpy(BuforRozkazu, zachowany, sizeof BuforRozkazu);
  if (KodWyniku == Wynik::Sukces) OdebranieRamki();
}

void ObslugaBleduRamki() {
  for (;;) {
    // No control frame reaches a multiplexer whose line has gone.
    if (LaczeUtracone()) return;
    switch (KodWyniku) {
      case Wynik::BladCrcRamki:
      case Wynik::BrakRamki:
        if (licznikPowtorzen >= LimitPowtorzen) return;
        if (KodWyniku == Wynik::BrakRamki && !CosOdebrano) return;
        ostatniBlad = KodWyniku;
        KodWyniku = Wynik::Sukces;
        WymianaSterujaca(SterowaniePowtorzenie);
        ++licznikPowtorzen;
        break;
      case Wynik::StatusMultipleksera1:
        if (licznikPonowien >= LimitPowtorzen) return;
        ostatniBlad = KodWyniku;
        KodWyniku = Wynik::Sukces;
        ++licznikPonowien;
        break;
      case Wynik::HasloWymagane:
        if (!RazSterujaca(wyslanoHaslo, SterowanieHaslo)) return;
        break;
      case Wynik::StatusBit5:
        if (!RazSterujaca(wyslanoSlowo4, SterowanieSlowo4)) return;
        break;
      case Wynik::StatusBit6:
        if (!RazSterujaca(wyslanoSlowo5, SterowanieSlowo5)) return;
        break;
      case Wynik::PierwszaCzescOdpowiedzi:
        ostatniBlad = KodWyniku;
        KodWyniku = Wynik::Sukces;
        WymianaSterujaca(SterowanieDrugaCzesc);
        break;
      default:
        // 0, and the results no control frame mends: 20, 21, 30, 32, 36, 37, 38, 42,
        // 43 and any other.
        return;
    }
  }
}

void WymianaRamkowa(uint8_t rozkaz, uint8_t dlugoscOdpowiedzi, uint8_t dlugoscDanych,
                    uint8_t dlugoscRepliki, uint8_t dlugoscRekordu, bool brakStatusu) {
  ZerowanieLicznikow();
  // A second part still awaited belongs to an exchange that failed: this command's
  // answer must not be joined to it.
  Kontynuacja = false;
  liczbaOdebranych = 0;
  bool danePoPotwierdzeniu = dlugoscOdpowiedzi != 0 && dlugoscDanych != 0;
  dlugoscRozmowy = 0u + dlugoscOdpowiedzi + dlugoscDanych + dlugoscRepliki;
  fazyRozmowy = (dlugoscOdpowiedzi != 0 ? 1u : 0u) + (dlugoscRepliki != 0 ? 1u : 0u);
  if (fazyRozmowy == 0) fazyRozmowy = 1;
  for (;;) {
    WyslanieRamki(false, rozkaz, dlugoscOdpowiedzi, dlugoscDanych, dlugoscRepliki, dlugoscRekordu,
                  danePoPotwierdzeniu, brakStatusu);
    if (KodWyniku != Wynik::Sukces) return;
    OdebranieRamki();
    if (KodWyniku == Wynik::Sukces) return;
    uint8_t e = KodWyniku;
    ObslugaBleduRamki();
    if (KodWyniku == Wynik::BrakRamki) CzekanieNaCisze();
    if (KodWyniku != Wynik::Sukces) return;
    if (OdpowiedzStoi(e)) {
      SprawdzenieOdpowiedzi();
      return;
    }
    // 35, 39, 40, 41 mended: the command goes again.
  }
}

TOdpowiedz OdebranaOdpowiedz() { return {BuforOdpowiedzi, static_cast<unsigned>(liczbaOdebranych)}; }

void PowtarzanaWymianaSterujaca(uint8_t kod) {
  ZerowanieLicznikow();
  Kontynuacja = false;
  dlugoscRozmowy = 0;
  fazyRozmowy = 1;
  if (!BlokadaLacza()) {
    KodWyniku = LaczeOtwarte() ? Wynik::TimeoutNadawania : Wynik::PortKasyNieOtwarty;
    return;
  }
  for (;;) {
    WymianaSterujaca(kod);
    if (KodWyniku == Wynik::Sukces) break;
    uint8_t e = KodWyniku;
    ObslugaBleduRamki();
    if (KodWyniku == Wynik::BrakRamki) CzekanieNaCisze();
    // An answer repeated or completed stands: sending the control frame again would
    // repeat its effect (a second control byte) and, against a multiplexer that always
    // answers in two parts, never end.
    if (KodWyniku != Wynik::Sukces) break;
    if (OdpowiedzStoi(e)) {
      SprawdzenieOdpowiedzi();
      break;
    }
  }
  OdblokowanieLacza();
}

void OdczytanieTekstuMultipleksera(char tekst[13]) {
  tekst[0] = '\0';
  PowtarzanaWymianaSterujaca(SterowanieTekst);
  if (KodWyniku != Wynik::Sukces) return;
  int i = 0;
  for (; i < 12 && i < liczbaOdebranych && BuforOdpowiedzi[i] != 0; ++i) {
    tekst[i] = static_cast<char>(BuforOdpowiedzi[i]);
  }
  tekst[i] = '\0';
}

void UstawienieHaslaMultipleksera() {
  PowtarzanaWymianaSterujaca(SterowanieNoweHaslo);
  if (KodWyniku == Wynik::Sukces) std::memcpy(HasloMultipleksera, NoweHaslo, sizeof HasloMultipleksera);
}

void WyslanieBajtuSterujacego() { PowtarzanaWymianaSterujaca(SterowanieBajt); }

void ZerowanieStanuRamkowego() {
  TrybRamkowy = false;
  KanalMultipleksera = 1;
  PredkoscZadana = 0;
  std::memset(HasloMultipleksera, 0, sizeof HasloMultipleksera);
  std::memset(NoweHaslo, 0, sizeof NoweHaslo);
  LimitPowtorzen = 0;
  SlowoLacza = 0;
  BajtSterujacy = 0;
  Kontynuacja = false;
  CosOdebrano = false;
  liczbaOdebranych = 0;
  dobraOdpowiedz = false;
  kodWyslanej = ostatniBlad = 0;
  ZerowanieLicznikow();
}
