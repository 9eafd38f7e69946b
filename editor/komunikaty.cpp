/*
 * Turns error numbers into what the user reads, with KodBledu as the shared state between the
 * steps. A reader step leaves a raw status there, PrzeliczenieKoduCzytnika moves it into the
 * message numbering, and PokazanieBledu looks the text up through OpisBledu and shows it. The
 * conversion has to come first, since raw statuses and the framework's own messages use the same
 * low numbers. NumerBledu serves the codes that come from the shared index numbering instead of
 * the reader.
 */
#include "editor/komunikaty.h"

#include "editor/stan.h"
#include "platform/text/cp1250.h"
#include "platform/win/messagebox.h"
#include "reader/czytnik.h"
#include "support/kodywyniku.h"

using namespace cp1250::literals;

namespace {

// One row of the message table. Rows are found by number, not by position, so their order is free,
// and several numbers may share a text, as the three NAK results do.
struct Opis {
  uint8_t numer;
  const char *tekst;  // Windows-1250
};

// Numbers 1 to 25 are the driver framework's short texts, 44 to 56 the card reader's.
constexpr Opis Opisy[] = {
    {Wynik::BrakNazwyWe, "brak nazwy p.we."},
    {Wynik::ZastrzezonaNazwaWe, "zastrz. nazwa p.we."},
    {Wynik::BrakNazwyWy, "brak nazwy p.wy."},
    {Wynik::ZastrzezonaNazwaWy, "zastrz. nazwa p.wy."},
    {Wynik::JednakoweNazwyWeWy, "jednakowe nazwy p.we/wy."},
    {Wynik::BladOtwarciaWe, "błąd otwarcia p.we."_cp1250},
    {Wynik::BladOtwarciaKonf, "błąd otwarcia p.konf."_cp1250},
    {Wynik::BladOtwarciaWy, "błąd otwarcia p.wy."_cp1250},
    {Wynik::BladOtwarciaRap, "błąd otwarcia p.rap."_cp1250},
    {Wynik::NiekompletneDaneWe, "niekomp. dane p.we."},
    {Wynik::NiepoprawnyFormatWe, "niepop. format p.we."},
    {Wynik::NiepoprawneDaneWe, "niepop. dane p.we."},
    {Wynik::NiekompletneDaneKonf, "niekomp. dane p.konf."},
    {Wynik::BrakSkojarzeniaKonf, "brak skojarz. w p.konf."},
    {Wynik::NiepoprawneDaneKonf, "niepop. dane p.konf."},
    {Wynik::NiepoprawnyFormatKonf, "niepop. format p.konf."},
    {Wynik::BladZapisuWy, "błąd zapisu do p.wy."_cp1250},
    {Wynik::BladZapisuRap, "błąd zapisu do p.rap."_cp1250},
    {Wynik::NrKasyPozaZakresem, "nr kasy poza zakresem"},
    {Wynik::TimeoutNadawania, "timeout nadawania"},
    {Wynik::TimeoutOdbierania, "timeout odbierania"},
    {Wynik::KasaOInnymNumerze, "kasa o innym numerze"},
    {Wynik::NiepoprawnaOdpowiedz, "niepoprawna odpowiedź"_cp1250},
    {Wynik::Nak, "NAK"},
    {Wynik::RozkazNiedostepny, "rozkaz niedostępny"_cp1250},
    {Wynik::NiezainicjowanyPortCzytnika, "Nie zainicjowano portu dla czytnika"},
    {Wynik::CzytnikNiepodlaczony, "Czytnik niepodłączony"_cp1250},
    {Wynik::TimeoutNadawaniaCzytnika, "Timeout nadawania do czytnika"},
    {Wynik::TimeoutOdbieraniaCzytnika, "Timeout odbierania z czytnika"},
    {Wynik::NakCzytnikaRozkaz, "Odebrano NAK z czytnika"},
    {Wynik::NakCzytnikaAdres, "Odebrano NAK z czytnika"},
    {Wynik::NakCzytnikaDane, "Odebrano NAK z czytnika"},
    {Wynik::NiepoprawnaOdpowiedzCzytnika, "Niepoprawna odpowiedź z czytnika"_cp1250},
    {Wynik::AdresPozaZakresemKarty, "Adres poza zakresem karty"},
    {Wynik::BrakKarty, "Brak karty w czytniku"},
    {Wynik::NiewlasciwyTypKarty, "Karta w czytniku niewlaściwego typu"_cp1250},
    {Wynik::NiewlasciwyTypKarty2, "Karta w czytniku niewlaściwego typu"_cp1250},
    {Wynik::DostepDoKartyZablokowany, "Dostęp do karty zablokowany"_cp1250},
    {Wynik::UtraconyCzytnik, "Utracono połączenie z czytnikiem"_cp1250},
};

}  // namespace

const char *const TytulBledu = "BŁĄD"_cp1250;

// The index runs on without gaps while the register's statuses have them, so each run gets its own
// offset: index 70 is the third of the run starting at 68 and gives status 7 + 2 = 9.
uint8_t NumerBledu(int8_t indeks) {
  int i = indeks;
  if (i >= 0 && i <= 62) return static_cast<uint8_t>(i);
  // The rest are the register's error statuses: 1 ... 5, 7 ... 18, 100 ... 112, 115,
  // 117, 120 ... 132.
  if (i >= 63 && i <= 67) return Wynik::BladKasy(static_cast<uint8_t>(1 + (i - 63)));
  if (i >= 68 && i <= 79) return Wynik::BladKasy(static_cast<uint8_t>(7 + (i - 68)));  // 6 is skipped
  if (i >= 80 && i <= 92) return Wynik::BladKasy(static_cast<uint8_t>(100 + (i - 80)));
  if (i == 93) return Wynik::BladKasy(115);
  if (i == 94) return Wynik::BladKasy(117);
  if (i >= 95 && i <= 107) return Wynik::BladKasy(static_cast<uint8_t>(120 + (i - 95)));
  // Negative indexes and those above 107 belong to no run and keep their bit pattern, so -1
  // becomes 255.
  return static_cast<uint8_t>(indeks);
}

// The result means "an error is pending", the opposite of the steps' own convention, which is why
// they return its negation.
bool PrzeliczenieKoduCzytnika() {
  if (KodBledu == NumerBledu(Wynik::Sukces)) return false;
  // A port whose device has gone fails every transfer at once, which the reader link
  // can only call a time-out (or an absent reader, or a wrong answer): the user must
  // hear that the reader is gone, not wait for it to answer.
  const bool bladLacza = KodBledu >= ReaderAbsent && KodBledu <= BadReply;
  // The range test comes first, so a card status keeps its own message even if the device has gone
  // since.
  if (bladLacza && CzytnikOdlaczony())
    KodBledu = Wynik::UtraconyCzytnik;
  else
    KodBledu = static_cast<uint8_t>(KodBledu + Wynik::PrzesuniecieKoduCzytnika);
  return true;
}

// Gives an empty string, not null, for 0 and for numbers without a row, so the result can go
// straight to strcmp or the message box.
const char *OpisBledu(uint8_t numer) {
  for (const Opis &o : Opisy)
    if (o.numer == numer) return o.tekst;
  return "";
}

// Reads KodBledu at the moment of the call. An unconverted card status 11 would come up as the
// text for a wrong input file layout.
void PokazanieBledu() {
  vcl::MessageBox(OpisBledu(KodBledu), TytulBledu, vcl::MB_OK | vcl::MB_ICONERROR | vcl::MB_TASKMODAL);
}
