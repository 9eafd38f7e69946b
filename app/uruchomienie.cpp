// The window program: the application object and its main form (UruchomienieEdytora,
// exported through morvidt.h).
#include "morvidt.h"

#include <exception>

#include "app/fEdycja.h"
#include "platform/qt/application.h"

int UruchomienieEdytora(int argc, char **argv) {
  vcl::TApplication aplikacja(argc, argv);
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
