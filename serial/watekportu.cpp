/*
 * Runs a port worker's life: created suspended, resumed until ready, then stopped and awaited
 * before its stop event is closed.
 */
#include "serial/watekportu.h"

using namespace win;

TWatekPortu::TWatekPortu(HANDLE port) : TThread(true), PortHandle(port), StopEvent(nullptr) {}

void TWatekPortu::Uruchomienie() {
  Resume();
  Ready.Oczekiwanie();
}

void TWatekPortu::Stop() {
  SetEvent(StopEvent);
  Terminate();
}

void TWatekPortu::Zakonczenie() {
  if (!Finished()) {
    Stop();
    WaitFor();
  }
  if (HANDLE stop = StopEvent.exchange(nullptr)) CloseHandle(stop);
}
