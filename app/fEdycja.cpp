#include <QApplication>
#include <QWidget>

#include "morvidt.h"

int UruchomienieEdytora(int argc, char **argv) {
  QApplication app(argc, argv);
  QWidget w;
  w.setWindowTitle("Edycja danych karty WIRGA");
  w.show();
  return app.exec();
}
