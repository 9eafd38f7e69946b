#include "app/urzadzenieportu.h"

#include <grp.h>
#include <sys/stat.h>

#include <QAction>
#include <QActionGroup>
#include <QFontMetrics>
#include <QLineEdit>

#include "editor/komunikaty.h"
#include "platform/ports/portmap.h"
#include "platform/text/cp1250.h"
#include "platform/trace/portopening.h"
#include "platform/win/messagebox.h"

namespace {

QString Q(const std::string &utf8) { return QString::fromStdString(utf8); }

QString Skad(unsigned numer, const portmap::Entry &e) {
  switch (e.origin.source) {
    case portmap::Source::Variable: return QStringLiteral("zmienna MORVIDT_COM%1").arg(numer);
    case portmap::Source::UserFile:
    case portmap::Source::SystemFile:
      return (e.origin.source == portmap::Source::UserFile ? QStringLiteral("plik użytkownika %1")
                                                           : QStringLiteral("plik administratora %1"))
                 .arg(Q(e.origin.file)) +
             (e.origin.line ? QStringLiteral(", wiersz %1").arg(e.origin.line) : QString());
    case portmap::Source::Default: break;
  }
  return QStringLiteral("domyślnie (nie wskazuje go ani zmienna, ani plik mapy portów)");
}

// Why this user may not open the device, in Polish: the group that grants it.
QString BrakDostepu(const devices::SerialDevice &d) {
  struct stat st{};
  if (stat(d.node.c_str(), &st) == 0 && st.st_gid != 0)
    if (const group *g = getgrgid(st.st_gid))
      return QStringLiteral("brak dostępu: urządzenie mogą otwierać członkowie grupy %1 "
                            "(administrator dodaje użytkownika do grupy, potem trzeba zalogować się ponownie)")
          .arg(Q(g->gr_name));
  return QStringLiteral("brak dostępu do urządzenia");
}

QString Szczegoly(const devices::SerialDevice &d) {
  QStringList czesci{Q(d.node)};
  if (!d.product.empty()) czesci << Q(d.product);
  if (!d.manufacturer.empty()) czesci << QStringLiteral("producent %1").arg(Q(d.manufacturer));
  if (!d.vendorId.empty()) czesci << QStringLiteral("USB %1:%2").arg(Q(d.vendorId), Q(d.productId));
  if (!d.serial.empty()) czesci << QStringLiteral("nr seryjny %1").arg(Q(d.serial));
  if (!d.driver.empty()) czesci << QStringLiteral("sterownik %1").arg(Q(d.driver));
  return czesci.join(QStringLiteral(", "));
}

}  // namespace

OpisPortu OpisaniePortu(unsigned numer, const std::vector<devices::SerialDevice> &urzadzenia) {
  const portmap::Entry e = portmap::Lookup(numer);
  const QString com = QStringLiteral("COM%1").arg(numer);
  OpisPortu o;
  if (!e.problem.empty()) {
    // Until it is mended no port of that file opens: say where, and how a line looks.
    o.linia = QStringLiteral("Błąd w pliku mapy portów");
    o.podpowiedz = e.origin.line ? QStringLiteral("%1: błędny wiersz w pliku mapy portów, %2.\n"
                                                  "Wiersz ma postać „COM1 = /dev/serial/by-id/…”; dopóki nie zostanie "
                                                  "poprawiony, żaden port z tego pliku nie działa.")
                                       .arg(com, Skad(numer, e))
                                 : QStringLiteral("%1: nie można odczytać pliku mapy portów, %2.").arg(com, Skad(numer, e));
    return o;
  }
  QString szczegoly;
  if (const devices::SerialDevice *d = devices::Find(urzadzenia, e.value)) {
    // Short enough for the row: the product and the device's own name.
    const std::string nazwa = d->node.substr(d->node.rfind('/') + 1);
    o.linia = d->product.empty() ? Q(d->node) : Q(d->product + " (" + nazwa + ")");
    szczegoly = Szczegoly(*d);
    if (!d->accessProblem.empty()) {
      o.linia = QStringLiteral("Brak dostępu: %1").arg(o.linia);
      szczegoly += QStringLiteral("\n") + BrakDostepu(*d);
    }
  } else if (e.value.starts_with("sim:")) {
    o.linia = QStringLiteral("Urządzenie symulowane (%1)").arg(Q(e.value));
  } else if (e.value.starts_with("rfc2217://")) {
    o.linia = QStringLiteral("Port sieciowy %1").arg(Q(e.value.substr(10)));
  } else {
    o.linia = QStringLiteral("Niepodłączone: %1").arg(Q(e.value));
    szczegoly = QStringLiteral("nie ma teraz takiego urządzenia");
  }
  o.podpowiedz = QStringLiteral("%1 = %2\nSkąd: %3").arg(com, Q(e.value), Skad(numer, e));
  if (!szczegoly.isEmpty()) o.podpowiedz += QStringLiteral("\n") + szczegoly;
  return o;
}

UrzadzeniePortu::UrzadzeniePortu(QWidget *okno, QWidget *wybieralnik, std::function<int()> numer)
    : QObject(okno), numer_(std::move(numer)), wybieralnik_(wybieralnik), opis_(new QLabel(okno)), wybor_(new QPushButton(okno)),
      menu_(new QMenu(wybor_)) {
  opis_->setObjectName(QStringLiteral("lUrzadzeniePortu"));
  wybor_->setObjectName(QStringLiteral("bUrzadzeniePortu"));
  wybor_->setText(QStringLiteral("Urządzenie…"));
  wybor_->setToolTip(QStringLiteral("Wybór urządzenia dla tego numeru portu (zapisywany w pliku mapy portów użytkownika)"));
  wybor_->setMenu(menu_);
  menu_->setObjectName(QStringLiteral("mUrzadzeniaPortu"));
  // The list is read as the menu opens: what is plugged in now.
  connect(menu_, &QMenu::aboutToShow, this, [this] { MenuUrzadzen(); });
  if (monitor_.Fd() >= 0) {
    powiadomienia_ = std::make_unique<QSocketNotifier>(monitor_.Fd(), QSocketNotifier::Read);
    connect(powiadomienia_.get(), &QSocketNotifier::activated, this, [this] {
      if (monitor_.Changed()) Odswiezenie();
    });
  }
}

void UrzadzeniePortu::Odswiezenie() {
  urzadzenia_ = devices::List();
  const OpisPortu o = OpisaniePortu(static_cast<unsigned>(numer_()), urzadzenia_);
  // The whole line, for a screen reader and whoever reads the window's widgets.
  opis_->setAccessibleName(o.linia);
  opis_->setToolTip(o.podpowiedz);
  wybieralnik_->setToolTip(o.podpowiedz);
  opis_->setText(QFontMetrics(opis_->font()).elidedText(o.linia, Qt::ElideRight, opis_->width()));
}

void UrzadzeniePortu::MenuUrzadzen() {
  menu_->clear();
  urzadzenia_ = devices::List();
  const unsigned numer = static_cast<unsigned>(numer_());
  const std::string teraz = portmap::Value(numer);
  auto *grupa = new QActionGroup(menu_);
  for (const devices::SerialDevice &d : urzadzenia_) {
    QAction *a = menu_->addAction(Q(devices::Summary(d)));
    a->setCheckable(true);
    a->setChecked(devices::Names(d, teraz));
    a->setToolTip(Szczegoly(d));
    a->setActionGroup(grupa);
    const std::string wartosc = devices::SavedValue(d);
    connect(a, &QAction::triggered, this, [this, wartosc] { Wybranie(wartosc); });
  }
  if (urzadzenia_.empty()) menu_->addAction(QStringLiteral("Brak urządzeń szeregowych"))->setEnabled(false);
  menu_->setToolTipsVisible(true);
}

bool UrzadzeniePortu::Wybranie(const std::string &wartosc) {
  const unsigned numer = static_cast<unsigned>(numer_());
  std::string blad;
  const bool zapisano = portmap::SaveUserEntry(numer, wartosc, blad);
  if (!zapisano) {
    const std::string tekst = "Nie zapisano urządzenia dla portu COM" + std::to_string(numer) + ".\n" + blad;
    vcl::MessageBox(cp1250::FromUtf8(tekst).c_str(), TytulBledu, vcl::MB_OK | vcl::MB_ICONERROR);
  }
  Odswiezenie();
  return zapisano;
}
