#include "editor/komunikaty.h"

#include "editor/stan.h"
#include "platform/messagebox.h"

namespace {

struct Opis {
  uint8_t numer;
  const char *tekst;  // Windows-1250
};

// Numbers 1 to 25 are the driver framework's short texts, 44 to 56 the card reader's.
constexpr Opis kOpisy[] = {
    {1, "brak nazwy p.we."},  // brak nazwy p.we.
    {2, "zastrz. nazwa p.we."},  // zastrz. nazwa p.we.
    {3, "brak nazwy p.wy."},  // brak nazwy p.wy.
    {4, "zastrz. nazwa p.wy."},  // zastrz. nazwa p.wy.
    {5, "jednakowe nazwy p.we/wy."},  // jednakowe nazwy p.we/wy.
    {6, "b\xB3\xB9" "d otwarcia p.we."},  // błąd otwarcia p.we.
    {7, "b\xB3\xB9" "d otwarcia p.konf."},  // błąd otwarcia p.konf.
    {8, "b\xB3\xB9" "d otwarcia p.wy."},  // błąd otwarcia p.wy.
    {9, "b\xB3\xB9" "d otwarcia p.rap."},  // błąd otwarcia p.rap.
    {10, "niekomp. dane p.we."},  // niekomp. dane p.we.
    {11, "niepop. format p.we."},  // niepop. format p.we.
    {12, "niepop. dane p.we."},  // niepop. dane p.we.
    {13, "niekomp. dane p.konf."},  // niekomp. dane p.konf.
    {14, "brak skojarz. w p.konf."},  // brak skojarz. w p.konf.
    {15, "niepop. dane p.konf."},  // niepop. dane p.konf.
    {16, "niepop. format p.konf."},  // niepop. format p.konf.
    {17, "b\xB3\xB9" "d zapisu do p.wy."},  // błąd zapisu do p.wy.
    {18, "b\xB3\xB9" "d zapisu do p.rap."},  // błąd zapisu do p.rap.
    {19, "nr kasy poza zakresem"},  // nr kasy poza zakresem
    {20, "timeout nadawania"},  // timeout nadawania
    {21, "timeout odbierania"},  // timeout odbierania
    {22, "kasa o innym numerze"},  // kasa o innym numerze
    {23, "niepoprawna odpowied\x9F"},  // niepoprawna odpowiedź
    {24, "NAK"},  // NAK
    {25, "rozkaz niedost\xEApny"},  // rozkaz niedostępny
    {44, "Nie zainicjowano portu dla czytnika"},  // Nie zainicjowano portu dla czytnika
    {45, "Czytnik niepod\xB3\xB9" "czony"},  // Czytnik niepodłączony
    {46, "Timeout nadawania do czytnika"},  // Timeout nadawania do czytnika
    {47, "Timeout odbierania z czytnika"},  // Timeout odbierania z czytnika
    {48, "Odebrano NAK z czytnika"},  // Odebrano NAK z czytnika
    {49, "Odebrano NAK z czytnika"},  // Odebrano NAK z czytnika
    {50, "Odebrano NAK z czytnika"},  // Odebrano NAK z czytnika
    {51, "Niepoprawna odpowied\x9F z czytnika"},  // Niepoprawna odpowiedź z czytnika
    {52, "Adres poza zakresem karty"},  // Adres poza zakresem karty
    {53, "Brak karty w czytniku"},  // Brak karty w czytniku
    {54, "Karta w czytniku niewla\x9C" "ciwego typu"},  // Karta w czytniku niewlaściwego typu
    {55, "Karta w czytniku niewla\x9C" "ciwego typu"},  // Karta w czytniku niewlaściwego typu
    {56, "Dost\xEAp do karty zablokowany"},  // Dostęp do karty zablokowany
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
  if (KodBledu != NumerBledu(0)) KodBledu = static_cast<uint8_t>(KodBledu + 43);
  return KodBledu != NumerBledu(0);
}

const char *OpisBledu(uint8_t numer) {
  for (const Opis &o : kOpisy)
    if (o.numer == numer) return o.tekst;
  return "";
}

void PokazanieBledu() {
  vcl::MessageBox(OpisBledu(KodBledu), TytulBledu, vcl::MB_OK | vcl::MB_ICONERROR | vcl::MB_TASKMODAL);
}
