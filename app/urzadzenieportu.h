// Beside the port selector: which device the chosen port number opens (a short line
// and its tooltip), and a button whose menu lists the serial devices to pick for that
// number, saved in the user's port map file. A device plugged in or pulled out while
// the window is open changes what it shows: udev's announcements reach Qt's loop
// through a socket notifier.
#pragma once

#include <QLabel>
#include <QMenu>
#include <QObject>
#include <QPushButton>
#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/udev/monitor.h"
#include "platform/udev/serialdevices.h"

class UrzadzeniePortu : public QObject {
 public:
  // numer gives the chosen port number whenever it is asked; wybieralnik, the port
  // selector, gets the same tooltip as the line.
  UrzadzeniePortu(QWidget *okno, QWidget *wybieralnik, std::function<int()> numer);

  QLabel *Opis() const { return opis_; }
  QPushButton *Wybor() const { return wybor_; }

  // Reads the devices and the port map again and shows what the number opens.
  void Odswiezenie();
  // Saves value for the chosen port and shows it; false (a message box shown) when it
  // could not be saved.
  bool Wybranie(const std::string &wartosc);

 private:
  void MenuUrzadzen();

  std::function<int()> numer_;
  QWidget *wybieralnik_;
  QLabel *opis_;
  QPushButton *wybor_;
  QMenu *menu_;
  devices::Monitor monitor_;
  std::unique_ptr<QSocketNotifier> powiadomienia_;
  std::vector<devices::SerialDevice> urzadzenia_;
};

// What a port's value is, in Polish: the short line, and the tooltip's lines. For the
// window, and for a test that wants to see them without one.
struct OpisPortu {
  QString linia;
  QString podpowiedz;
};
OpisPortu OpisaniePortu(unsigned numer, const std::vector<devices::SerialDevice> &urzadzenia);
