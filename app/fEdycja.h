// The editor's one window: the sixteen records and the network number of a WIRGA
// card, the number of the reader's serial port, and the three commands.
#pragma once

#include "app/komunikaty.h"
#include "app/urzadzenieportu.h"
#include "editor/kroki.h"
#include "editor/stan.h"
#include "platform/qt/classes.h"
#include "platform/qt/cspin.h"
#include "platform/qt/forms.h"
#include "platform/qt/stdctrls.h"

class TfEdycjaDanych : public vcl::TForm {
 public:
  TfEdycjaDanych();
  ~TfEdycjaDanych() override;

  vcl::TMaskEdit *meRekord0, *meRekord1, *meRekord2, *meRekord3, *meRekord4, *meRekord5, *meRekord6, *meRekord7,
      *meRekord8, *meRekord9, *meRekord10, *meRekord11, *meRekord12, *meRekord13, *meRekord14, *meRekord15;
  vcl::TLabel *lRekord0, *lRekord1, *lRekord2, *lRekord3, *lRekord4, *lRekord5, *lRekord6, *lRekord7, *lRekord8,
      *lRekord9, *lRekord10, *lRekord11, *lRekord12, *lRekord13, *lRekord14, *lRekord15, *lNrSieci;
  vcl::TButton *bAnuluj;
  vcl::TButton *bZapisz;
  vcl::TCSpinEdit *seNrSieci;
  vcl::TButton *bOdczytaj;
  vcl::TBevel *Bevel1;
  vcl::TCSpinEdit *seNrPortu;
  vcl::TLabel *lNrPortu;

  // Beside the port selector: the device the chosen number opens, and its choice.
  UrzadzeniePortu *urzadzeniePortu;

  // The record field k (0..15): meRekord0 ... meRekord15.
  vcl::TMaskEdit *PoleRekordu(int k) const;

  // Event handlers.
  void FormShow(vcl::TObject *Sender);
  void bAnulujClick(vcl::TObject *Sender);
  void bOdczytajClick(vcl::TObject *Sender);
  void bZapiszClick(vcl::TObject *Sender);
  void meRekord0KeyPress(vcl::TObject *Sender, char &Key);  // shared by the sixteen record fields
  void seNrSieciKeyPress(vcl::TObject *Sender, char &Key);

  // The busy state around a card command: the three buttons off, and back on with the
  // arrow cursor. The command sets the hourglass itself after ZablokowaniePrzyciskow.
  void ZablokowaniePrzyciskow();
  void OdblokowaniePrzyciskow();

 private:
  void UtworzenieKontrolek();
  void RozmieszczenieKontrolek();

  ZrodloNumeruPortu poprzednieZrodloNumeruPortu_;
  // While the window is there, its failure boxes say why.
  KomunikatyOkna komunikaty_;
};

extern TfEdycjaDanych *fEdycjaDanych;
