#include "app/fEdycja.h"

#include <QLineEdit>
#include <algorithm>
#include <string>
#include <string_view>

#include "editor/odczyt.h"
#include "editor/plikdanych.h"
#include "editor/zapis.h"
#include "platform/qt/application.h"
#include "platform/qt/sysutils.h"

TfEdycjaDanych *fEdycjaDanych = nullptr;

namespace {

using PoleOkna = vcl::TMaskEdit *TfEdycjaDanych::*;
// Entry k must be meRekord followed by k: loading and reading fill the fields through this table,
// while saving finds them by object name, so a swapped pair would save records under each other's
// numbers.
constexpr PoleOkna PolaRekordow[LiczbaRekordow] = {
    &TfEdycjaDanych::meRekord0,  &TfEdycjaDanych::meRekord1,  &TfEdycjaDanych::meRekord2,
    &TfEdycjaDanych::meRekord3,  &TfEdycjaDanych::meRekord4,  &TfEdycjaDanych::meRekord5,
    &TfEdycjaDanych::meRekord6,  &TfEdycjaDanych::meRekord7,  &TfEdycjaDanych::meRekord8,
    &TfEdycjaDanych::meRekord9,  &TfEdycjaDanych::meRekord10, &TfEdycjaDanych::meRekord11,
    &TfEdycjaDanych::meRekord12, &TfEdycjaDanych::meRekord13, &TfEdycjaDanych::meRekord14,
    &TfEdycjaDanych::meRekord15,
};

using EtykietaOkna = vcl::TLabel *TfEdycjaDanych::*;
constexpr EtykietaOkna EtykietyRekordow[LiczbaRekordow] = {
    &TfEdycjaDanych::lRekord0,  &TfEdycjaDanych::lRekord1,  &TfEdycjaDanych::lRekord2,
    &TfEdycjaDanych::lRekord3,  &TfEdycjaDanych::lRekord4,  &TfEdycjaDanych::lRekord5,
    &TfEdycjaDanych::lRekord6,  &TfEdycjaDanych::lRekord7,  &TfEdycjaDanych::lRekord8,
    &TfEdycjaDanych::lRekord9,  &TfEdycjaDanych::lRekord10, &TfEdycjaDanych::lRekord11,
    &TfEdycjaDanych::lRekord12, &TfEdycjaDanych::lRekord13, &TfEdycjaDanych::lRekord14,
    &TfEdycjaDanych::lRekord15,
};

// The layout is drawn for a field 102 pixels wide, which holds thirteen digits of the
// font it was drawn with. A wider font widens both columns of fields by the same
// amount, and everything to the right of a column moves with it.
constexpr int SzerokoscPola = 102;

}  // namespace

// The order matters: placing measures and moves controls that must exist by then, and the handlers
// are hung on those same controls.
TfEdycjaDanych::TfEdycjaDanych() {
  setObjectName(QStringLiteral("fEdycjaDanych"));
  SetCaption("Edycja danych karty WIRGA");
  SetScreenCenter(true);
  UtworzenieKontrolek();
  RozmieszczenieKontrolek();

  OnShow = [this](vcl::TObject *s) { FormShow(s); };
  bAnuluj->OnClick = [this](vcl::TObject *s) { bAnulujClick(s); };
  bOdczytaj->OnClick = [this](vcl::TObject *s) { bOdczytajClick(s); };
  bZapisz->OnClick = [this](vcl::TObject *s) { bZapiszClick(s); };
  for (int k = 0; k < LiczbaRekordow; ++k)
    PoleRekordu(k)->OnKeyPress = [this](vcl::TObject *s, char &key) { meRekord0KeyPress(s, key); };
  seNrSieci->OnKeyPress = [this](vcl::TObject *s, char &key) { seNrSieciKeyPress(s, key); };

  // The card commands open the port chosen here.
  poprzednieZrodloNumeruPortu_ = UstawienieZrodlaNumeruPortu([this] {
    // Evaluated whenever the number is asked for, so a later change of the selector counts. The
    // clamp keeps a typed value within the selector's limits, 0 giving 1 and 9 giving 4, before it
    // is narrowed to a byte.
    return static_cast<uint8_t>(std::clamp(seNrPortu->Value(), seNrPortu->MinValue(), seNrPortu->MaxValue()));
  });
}

// The source installed by the constructor captures this window, so it must be replaced before the
// window is gone.
TfEdycjaDanych::~TfEdycjaDanych() { UstawienieZrodlaNumeruPortu(std::move(poprzednieZrodloNumeruPortu_)); }

void TfEdycjaDanych::UtworzenieKontrolek() {
  for (int k = 0; k < LiczbaRekordow; ++k) {
    auto *pole = new vcl::TMaskEdit(this);
    pole->setObjectName(QStringLiteral("meRekord%1").arg(k));
    pole->setMaxLength(DlugoscRekordu);
    pole->setFont(vcl::SansFont(10));
    this->*PolaRekordow[k] = pole;
  }
  for (int k = 0; k < LiczbaRekordow; ++k) {
    auto *etykieta = new vcl::TLabel(this);
    etykieta->setObjectName(QStringLiteral("lRekord%1").arg(k));
    etykieta->setFont(vcl::SansFont(10, true));
    etykieta->SetCaption(("Rekord " + std::to_string(k)).c_str());
    this->*EtykietyRekordow[k] = etykieta;
  }
  lNrSieci = new vcl::TLabel(this);
  lNrSieci->setObjectName(QStringLiteral("lNrSieci"));
  lNrSieci->setFont(vcl::SansFont(10, true));
  lNrSieci->SetCaption("Nr sieci");

  bAnuluj = new vcl::TButton(this);
  bAnuluj->setObjectName(QStringLiteral("bAnuluj"));
  bAnuluj->SetCaption("Anuluj");
  bZapisz = new vcl::TButton(this);
  bZapisz->setObjectName(QStringLiteral("bZapisz"));
  bZapisz->SetCaption("Zapisz");

  seNrSieci = new vcl::TCSpinEdit(this);
  seNrSieci->setObjectName(QStringLiteral("seNrSieci"));
  seNrSieci->SetMinValue(0);
  seNrSieci->SetMaxValue(15);
  seNrSieci->SetValue(0);

  bOdczytaj = new vcl::TButton(this);
  bOdczytaj->setObjectName(QStringLiteral("bOdczytaj"));
  bOdczytaj->SetCaption("Odczytaj");

  Bevel1 = new vcl::TBevel(this);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));

  seNrPortu = new vcl::TCSpinEdit(this);
  seNrPortu->setObjectName(QStringLiteral("seNrPortu"));
  seNrPortu->SetMinValue(1);
  seNrPortu->SetMaxValue(4);
  seNrPortu->SetValue(1);

  lNrPortu = new vcl::TLabel(this);
  lNrPortu->setObjectName(QStringLiteral("lNrPortu"));
  lNrPortu->SetCaption("Numer portu szeregowego");

  urzadzeniePortu = new UrzadzeniePortu(this, seNrPortu, [this] {
    return std::clamp(seNrPortu->Value(), seNrPortu->MinValue(), seNrPortu->MaxValue());
  });
  if (auto *tekst = seNrPortu->findChild<QLineEdit *>())
    connect(tekst, &QLineEdit::textChanged, urzadzeniePortu, [this] { urzadzeniePortu->Odswiezenie(); });

  QWidget *kolejnosc[] = {meRekord0,  meRekord1,  meRekord2,  meRekord3, meRekord4,  meRekord5,  meRekord6,
                          meRekord7,  meRekord8,  meRekord9,  meRekord10, meRekord11, meRekord12, meRekord13,
                          meRekord14, meRekord15, seNrSieci,  bAnuluj,    bOdczytaj,  bZapisz,    seNrPortu};
  for (size_t i = 1; i < std::size(kolejnosc); ++i) setTabOrder(kolejnosc[i - 1], kolejnosc[i]);
  meRekord0->setFocus();
}

void TfEdycjaDanych::RozmieszczenieKontrolek() {
  const int szerokosc = std::max(SzerokoscPola, meRekord0->WidthFor(QString(DlugoscRekordu, QLatin1Char('0'))));
  const int d = szerokosc - SzerokoscPola;

  for (int k = 0; k < LiczbaRekordow; ++k) {
    const bool lewa = k < 8;
    const int gora = 16 + 32 * (k % 8);
    PoleRekordu(k)->setGeometry(lewa ? 144 : 376 + d, gora, szerokosc, 24);
    (this->*EtykietyRekordow[k])->move(lewa ? 64 : 296 + d, gora + 4);
  }
  seNrSieci->setGeometry(144, 272, 49, 22);
  lNrSieci->move(64, 276);
  Bevel1->setGeometry(8, 8, 489 + 2 * d, 297);

  bAnuluj->setGeometry(8, 312, 145, 25);
  bOdczytaj->setGeometry(184 + d, 312, 145, 25);
  bZapisz->setGeometry(352 + 2 * d, 312, 145, 25);

  // The port selector keeps to the bottom right corner; its caption ends 12 pixels
  // before it, however wide the font makes it.
  seNrPortu->setGeometry(456 + 2 * d, 352, 41, 22);
  lNrPortu->move(444 + 2 * d - lNrPortu->width(), 357);
  // The device of the chosen port on the free left of the same row, ending 8 pixels
  // before the selector's caption.
  urzadzeniePortu->Wybor()->setGeometry(8, 352, 96, 22);
  urzadzeniePortu->Opis()->setGeometry(112, 354, std::max(40, lNrPortu->x() - 120), 18);
  urzadzeniePortu->Odswiezenie();

  setFixedSize(505 + 2 * d, 383);
}

vcl::TMaskEdit *TfEdycjaDanych::PoleRekordu(int k) const { return this->*PolaRekordow[k]; }

// Both early returns come before the first field is set, so the window shows either the whole file
// or what it held before.
void TfEdycjaDanych::FormShow(vcl::TObject *) {
  if (!WczytanieDanychZPliku(NazwaPlikuDanych)) return;  // KodBledu keeps the reason; nothing is shown
  int nrSieci = 0;
  if (!vcl::TryStrToInt(NrSieciTekst, nrSieci)) {
    // The file may carry a network number such as "5x", which the loader takes by
    // its leading digits; as a number it is refused and the window keeps its fields.
    const std::string opis = std::string("'") + NrSieciTekst + "' is not a valid integer value";
    if (vcl::Application != nullptr) vcl::Application->ShowException(opis.c_str());
    return;
  }
  seNrSieci->SetValue(nrSieci);
  for (int k = 0; k < LiczbaRekordow; ++k) PoleRekordu(k)->SetText(Rekordy[k]);
}

void TfEdycjaDanych::bAnulujClick(vcl::TObject *) { Close(); }

// The card read leaves its result in NrSieciTekst and Rekordy, and the fields are copied from
// there. After a failure they keep what the user had typed.
void TfEdycjaDanych::bOdczytajClick(vcl::TObject *) {
  ZablokowaniePrzyciskow();
  SetCursor(vcl::crHourGlass);
  // The fields change only once the whole card has been read; a failure has been shown.
  if (OdczytanoKarte()) {
    int nrSieci = 0;
    vcl::TryStrToInt(NrSieciTekst, nrSieci);  // "0" to "15", as the card read made it
    seNrSieci->SetValue(nrSieci);
    for (int k = 0; k < LiczbaRekordow; ++k) PoleRekordu(k)->SetText(Rekordy[k]);
  }
  OdblokowaniePrzyciskow();
  SetCursor(vcl::crDefault);
}

void TfEdycjaDanych::bZapiszClick(vcl::TObject *) {
  ZablokowaniePrzyciskow();
  SetCursor(vcl::crHourGlass);
  // The record fields by name, as Windows-1250 texts.
  std::string teksty[LiczbaRekordow];
  // These views point into teksty, which must outlive the call that takes them. Each is made only
  // after its string has been assigned, since assignment can move the characters.
  std::string_view pola[LiczbaRekordow];
  for (int k = 0; k < LiczbaRekordow; ++k) {
    const std::string nazwa = "meRekord" + std::to_string(k);
    // If no such field is found, the text stays empty and goes to the check as an empty record.
    if (auto *pole = qobject_cast<vcl::TMaskEdit *>(FindComponent(nazwa.c_str()))) teksty[k] = pole->Text();
    pola[k] = teksty[k];
  }
  // When the data is refused nothing is written, and the fields stay as they are for correction.
  if (PrzyjetoDaneKarty(seNrSieci->Value(), pola)) {
    ZapisanoKarteIPlik();  // shows the one message that ends the command
    SetCursor(vcl::crDefault);
  }
  OdblokowaniePrzyciskow();
}

void TfEdycjaDanych::meRekord0KeyPress(vcl::TObject *, char &Key) {
  // The cast matters where char is signed: a Windows-1250 letter such as 0xB9 would be -71 there
  // and pass as a control code, but as 185 it is refused. Real control codes, such as Backspace
  // (8), go through.
  const auto kod = static_cast<unsigned char>(Key);
  if ((Key >= '0' && Key <= '9') || kod < 32) return;
  Key = 0;
}

void TfEdycjaDanych::seNrSieciKeyPress(vcl::TObject *, char &Key) {
  if (seNrSieci->Text().size() > 2) Key = 0;
}

void TfEdycjaDanych::ZablokowaniePrzyciskow() {
  bAnuluj->setEnabled(false);
  bOdczytaj->setEnabled(false);
  bZapisz->setEnabled(false);
}

// Restoring the cursor here also covers a refused save, which skips bZapiszClick's own reset.
void TfEdycjaDanych::OdblokowaniePrzyciskow() {
  bAnuluj->setEnabled(true);
  bOdczytaj->setEnabled(true);
  bZapisz->setEnabled(true);
  SetCursor(vcl::crDefault);
}
