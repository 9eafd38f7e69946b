#include "editor/komunikaty.h"

#include "editor/stan.h"
#include "platform/messagebox.h"
#include "support/kodywyniku.h"

namespace {

struct Opis {
  uint8_t numer;
  const char *tekst;  // Windows-1250
};

// Numbers 1 to 25 are the driver framework's short texts, 44 to 56 the card reader's.
constexpr Opis Opisy[] = {
    {Wynik::BrakNazwyWe, "brak nazwy p.we."},  // brak nazwy p.we.
    {Wynik::ZastrzezonaNazwaWe, "zastrz. nazwa p.we."},  // zastrz. nazwa p.we.
    {Wynik::BrakNazwyWy, "brak nazwy p.wy."},  // brak nazwy p.wy.
    {Wynik::ZastrzezonaNazwaWy, "zastrz. nazwa p.wy."},  // zastrz. nazwa p.wy.
    {Wynik::JednakoweNazwyWeWy, "jednakowe nazwy p.we/wy."},  // jednakowe nazwy p.we/wy.
    {Wynik::BladOtwarciaWe, "b\xB3\xB9" "d otwarcia p.we."},  // błąd otwarcia p.we.
    {Wynik::BladOtwarciaKonf, "b\xB3\xB9" "d otwarcia p.konf."},  // błąd otwarcia p.konf.
    {Wynik::BladOtwarciaWy, "b\xB3\xB9" "d otwarcia p.wy."},  // błąd otwarcia p.wy.
    {Wynik::BladOtwarciaRap, "b\xB3\xB9" "d otwarcia p.rap."},  // błąd otwarcia p.rap.
    {Wynik::NiekompletneDaneWe, "niekomp. dane p.we."},  // niekomp. dane p.we.
    {Wynik::NiepoprawnyFormatWe, "niepop. format p.we."},  // niepop. format p.we.
    {Wynik::NiepoprawneDaneWe, "niepop. dane p.we."},  // niepop. dane p.we.
    {Wynik::NiekompletneDaneKonf, "niekomp. dane p.konf."},  // niekomp. dane p.konf.
    {Wynik::BrakSkojarzeniaKonf, "brak skojarz. w p.konf."},  // brak skojarz. w p.konf.
    {Wynik::NiepoprawneDaneKonf, "niepop. dane p.konf."},  // niepop. dane p.konf.
    {Wynik::NiepoprawnyFormatKonf, "niepop. format p.konf."},  // niepop. format p.konf.
    {Wynik::BladZapisuWy, "b\xB3\xB9" "d zapisu do p.wy."},  // błąd zapisu do p.wy.
    {Wynik::BladZapisuRap, "b\xB3\xB9" "d zapisu do p.rap."},  // błąd zapisu do p.rap.
    {Wynik::NrKasyPozaZakresem, "nr kasy poza zakresem"},  // nr kasy poza zakresem
    {Wynik::TimeoutNadawania, "timeout nadawania"},  // timeout nadawania
    {Wynik::TimeoutOdbierania, "timeout odbierania"},  // timeout odbierania
    {Wynik::KasaOInnymNumerze, "kasa o innym numerze"},  // kasa o innym numerze
    {Wynik::NiepoprawnaOdpowiedz, "niepoprawna odpowied\x9F"},  // niepoprawna odpowiedź
    {Wynik::Nak, "NAK"},  // NAK
    {Wynik::RozkazNiedostepny, "rozkaz niedost\xEApny"},  // rozkaz niedostępny
    {Wynik::NiezainicjowanyPortCzytnika, "Nie zainicjowano portu dla czytnika"},  // Nie zainicjowano portu dla czytnika
    {Wynik::CzytnikNiepodlaczony, "Czytnik niepod\xB3\xB9" "czony"},  // Czytnik niepodłączony
    {Wynik::TimeoutNadawaniaCzytnika, "Timeout nadawania do czytnika"},  // Timeout nadawania do czytnika
    {Wynik::TimeoutOdbieraniaCzytnika, "Timeout odbierania z czytnika"},  // Timeout odbierania z czytnika
    {Wynik::NakCzytnikaRozkaz, "Odebrano NAK z czytnika"},  // Odebrano NAK z czytnika
    {Wynik::NakCzytnikaAdres, "Odebrano NAK z czytnika"},  // Odebrano NAK z czytnika
    {Wynik::NakCzytnikaDane, "Odebrano NAK z czytnika"},  // Odebrano NAK z czytnika
    {Wynik::NiepoprawnaOdpowiedzCzytnika, "Niepoprawna odpowied\x9F z czytnika"},  // Niepoprawna odpowiedź z czytnika
    {Wynik::AdresPozaZakresemKarty, "Adres poza zakresem karty"},  // Adres poza zakresem karty
    {Wynik::BrakKarty, "Brak karty w czytniku"},  // Brak karty w czytniku
    {Wynik::NiewlasciwyTypKarty, "Karta w czytniku niewla\x9C" "ciwego typu"},  // Karta w czytniku niewlaściwego typu
    {Wynik::NiewlasciwyTypKarty2, "Karta w czytniku niewla\x9C" "ciwego typu"},  // Karta w czytniku niewlaściwego typu
    {Wynik::DostepDoKartyZablokowany, "Dost\xEAp do karty zablokowany"},  // Dostęp do karty zablokowany
};

}  // namespace

const char *const TytulBledu = "B\xA3\xA5" "D";  // BŁĄD

uint8_t NumerBledu(int8_t indeks) {
  int i = indeks;
  if (i >= 0 && i <= 62) return static_cast<uint8_t>(i);
  if (i >= 63 && i <= 67) return static_cast<uint8_t>(101 + (i - 63));
  if (i >= 68 && i <= 79) return static_cast<uint8_t>(107 + (i - 68));  // 106 is skipped
  if (i >= 80 && i <= 92) return static_cast<uint8_t>(200 + (i - 80));
  if (i == 93) return 215;
  if (i == 94) return 217;
  if (i >= 95 && i <= 107) return static_cast<uint8_t>(220 + (i - 95));
  return static_cast<uint8_t>(indeks);
}

bool PrzeliczenieKoduCzytnika() {
  if (KodBledu != NumerBledu(Wynik::Sukces))
    KodBledu = static_cast<uint8_t>(KodBledu + Wynik::PrzesuniecieKoduCzytnika);
  return KodBledu != NumerBledu(Wynik::Sukces);
}

const char *OpisBledu(uint8_t numer) {
  for (const Opis &o : Opisy)
    if (o.numer == numer) return o.tekst;
  return "";
}

void PokazanieBledu() {
  vcl::MessageBox(OpisBledu(KodBledu), TytulBledu, vcl::MB_OK | vcl::MB_ICONERROR | vcl::MB_TASKMODAL);
}
