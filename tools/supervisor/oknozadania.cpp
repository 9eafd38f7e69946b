/*
 * Turns a Zadanie into an editable form and the form back into a Zadanie. The constructor fills
 * the fields, accept() checks them when OK is pressed and keeps the dialog open with a message on
 * a fault, and zadanie() reads them out. Nothing is saved here: whoever opened the dialog takes
 * zadanie() after it was accepted.
 */
#include "tools/supervisor/oknozadania.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

OknoZadania::OknoZadania(const Zadanie &z, const QStringList &zajete, QWidget *parent)
    : QDialog(parent), zajete_(zajete) {
  setWindowTitle(z.nazwa.isEmpty() ? QStringLiteral("Nowe zadanie")
                                   : QStringLiteral("Zadanie %1").arg(z.nazwa));
  auto *forma = new QFormLayout;
  // The rows of the form follow the order of these calls.
  auto pole = [&](const QString &etykieta, const QString &wartosc, const char *nazwa) {
    auto *e = new QLineEdit(wartosc);
    e->setObjectName(nazwa);
    forma->addRow(etykieta, e);
    return e;
  };
  nazwa_ = pole(QStringLiteral("Nazwa:"), z.nazwa, "nazwa");
  program_ = pole(QStringLiteral("Program sterownika:"), z.program, "program");
  wejscie_ = pole(QStringLiteral("Plik wejściowy:"), z.wejscie, "wejscie");
  wyjscie_ = pole(QStringLiteral("Plik wyjściowy:"), z.wyjscie, "wyjscie");
  ustawienia_ = pole(QStringLiteral("Plik ustawień (opcjonalny):"), z.ustawienia, "ustawienia");
  katalog_ = pole(QStringLiteral("Katalog (KONFIG.TXT, KOMENT.TXT):"), z.katalog, "katalog");
  katalog_->setPlaceholderText(QStringLiteral("katalog pliku wejściowego"));
  srodowisko_ = new QPlainTextEdit;
  srodowisko_->setObjectName("srodowisko");
  QStringList env;
  // One NAME=value per line, the same shape that zadanie() splits again.
  for (const auto &p : z.srodowisko) env << p.first + '=' + p.second;
  srodowisko_->setPlainText(env.join('\n'));
  srodowisko_->setPlaceholderText(QStringLiteral("ZMIENNA=wartość, po jednej w wierszu"));
  srodowisko_->setFixedHeight(70);
  forma->addRow(QStringLiteral("Środowisko:"), srodowisko_);
  godziny_ = pole(QStringLiteral("Codziennie o:"), TekstGodzin(z.harmonogram.godziny), "godziny");
  godziny_->setPlaceholderText(QStringLiteral("np. 06:00, 18:30"));
  coMinut_ = new QSpinBox;
  coMinut_->setObjectName("coMinut");
  // The range must precede setValue(), which clamps: under the default maximum of 99, an interval
  // of 1440 would turn into 99. Zero means no interval and is shown as "nie".
  coMinut_->setRange(0, 10080);
  coMinut_->setSpecialValueText(QStringLiteral("nie"));
  coMinut_->setSuffix(QStringLiteral(" min"));
  coMinut_->setValue(z.harmonogram.coMinut);
  forma->addRow(QStringLiteral("Co:"), coMinut_);
  blad_ = new QLabel;
  blad_->setStyleSheet("color: #b00000");
  blad_->setWordWrap(true);
  auto *przyciski = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(przyciski, &QDialogButtonBox::accepted, this, &OknoZadania::accept);
  connect(przyciski, &QDialogButtonBox::rejected, this, &OknoZadania::reject);
  auto *uklad = new QVBoxLayout(this);
  uklad->addLayout(forma);
  uklad->addWidget(blad_);
  uklad->addWidget(przyciski);
  resize(560, sizeHint().height());
}

// Reads the fields without reporting faults; accept() has to refuse bad input beforehand.
Zadanie OknoZadania::zadanie() const {
  Zadanie z;
  z.nazwa = nazwa_->text().trimmed();
  z.program = program_->text().trimmed();
  z.wejscie = wejscie_->text().trimmed();
  z.wyjscie = wyjscie_->text().trimmed();
  z.ustawienia = ustawienia_->text().trimmed();
  z.katalog = katalog_->text().trimmed();
  for (const QString &l : srodowisko_->toPlainText().split('\n', Qt::SkipEmptyParts)) {
    // The split is at the first equals sign, so "A=b=c" gives A the value "b=c". Spaces in the
    // value are kept. A line without a name or without the sign is left out.
    const qsizetype r = l.indexOf('=');
    if (r > 0) z.srodowisko.append({l.left(r).trimmed(), l.mid(r + 1)});
  }
  OdczytanieGodzin(godziny_->text(), z.harmonogram.godziny);
  z.harmonogram.coMinut = coMinut_->value();
  return z;
}

// Hours and environment are checked on the raw text first, because zadanie() would drop a
// malformed line or ignore unreadable hours without a word.
void OknoZadania::accept() {
  QList<int> godziny;
  if (!OdczytanieGodzin(godziny_->text(), godziny)) {
    blad_->setText(QStringLiteral("Godziny jak 06:00, 18:30 (00:00 do 23:59)."));
    return;
  }
  for (const QString &l : srodowisko_->toPlainText().split('\n', Qt::SkipEmptyParts)) {
    // A line of spaces is refused too, as the split skips just the empty ones.
    if (l.indexOf('=') <= 0) {
      blad_->setText(
          QStringLiteral("Środowisko: wiersz \"%1\" nie ma postaci ZMIENNA=wartość.").arg(l));
      return;
    }
  }
  // The check sees the same object the caller will get; an empty answer means no objection.
  const QString powod = SprawdzenieZadania(zadanie(), zajete_);
  if (!powod.isEmpty()) {
    blad_->setText(powod);
    return;
  }
  QDialog::accept();
}
