// A one-time signal from a starting worker to the thread that started it: the worker
// reports once its events exist (or could not be created), and the starter waits for
// that before anyone may stop it or hand it a transfer.
#pragma once

#include <condition_variable>
#include <mutex>

class TGotowosc {
public:
  void Zgloszenie() {
    {
      std::lock_guard lock(Mutex);
      Gotowy = true;
    }
    Warunek.notify_all();
  }
  void Oczekiwanie() {
    std::unique_lock lock(Mutex);
    while (!Gotowy) Warunek.wait(lock);
  }

private:
  std::mutex Mutex;
  std::condition_variable Warunek;
  bool Gotowy = false;
};
