// The window program: the application object and its main form (UruchomienieEdytora,
// exported through morvidt.h).
#include "morvidt.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <optional>

#include "app/ekran.h"
#include "app/fEdycja.h"
#include "platform/qt/application.h"
#include "platform/qt/display.h"

int UruchomienieEdytora(int argc, char **argv) {
  const bool nowaAplikacja = QCoreApplication::instance() == nullptr;
  if (nowaAplikacja && !vcl::DisplayNamed(argc, argv)) {
    ZgloszenieBrakuEkranu(vcl::kNoDisplayNamed);
    return StatusBrakuEkranu;
  }
  std::optional<vcl::PlatformGuard> straz;
  if (nowaAplikacja) straz.emplace(ZgloszenieBrakuEkranu, StatusBrakuEkranu);
  vcl::TApplication aplikacja(argc, argv);
  straz.reset();
  // Qt has taken its own options out of argv; whatever is left is no one's.
  if (argc > 1) {
    std::fprintf(stderr, "morvidt: %s '%s' (try 'morvidt --help')\n",
                 argv[1][0] == '-' ? "unknown option" : "unexpected argument", argv[1]);
    return StatusBleduWywolania;
  }
  try {
    vcl::Application->Initialize();
    vcl::Application->SetTitle("");
    vcl::Application->CreateForm(fEdycjaDanych);
    vcl::Application->Run();
  } catch (const std::exception &e) {
    vcl::Application->ShowException(e);
  } catch (...) {
    vcl::Application->ShowException("");
  }
  return 0;
}
