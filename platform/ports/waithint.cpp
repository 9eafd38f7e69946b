// The threads' wait hints (waithint.h).
#include "platform/ports/waithint.h"

#include <sched.h>

namespace win::detail {
namespace {

// A thread's hint, held twice: as itself and as the events keep it.
struct Held {
  std::shared_ptr<WaitHint> hint;
  std::shared_ptr<WaitParty> party;
};

Held MakeHeld() {
  Held held{std::make_shared<WaitHint>(), nullptr};
  held.party = held.hint;
  return held;
}

// The hint of a thread whose own is gone: one that sets or waits after its thread's
// objects were destroyed (a static destructor at exit that closes a port).
const Held &Orphan() {
  static auto *orphan = [] {
    auto *held = new Held(MakeHeld());
    held->hint->SetDue(WaitHint::Unknown);
    return held;
  }();
  return *orphan;
}

const Held &ThisThreadHeld() {
  // Set when the holder below is destroyed; trivially destructible, so it can still be
  // read afterwards.
  thread_local bool gone = false;
  if (gone) return Orphan();
  // A thread's hint says "unknown" once it has ended: a thread that is gone sets nothing.
  struct Holder {
    Held held;
    bool &gone;
    ~Holder() {
      held.hint->SetDue(WaitHint::Unknown);
      gone = true;
    }
  };
  thread_local Holder holder{MakeHeld(), gone};
  return holder.held;
}

}  // namespace

void WaitHint::NoteCpu() { cpu_.store(sched_getcpu(), std::memory_order_relaxed); }

const std::shared_ptr<WaitHint> &ThisThreadHint() { return ThisThreadHeld().hint; }

const std::shared_ptr<WaitParty> &ThisThreadParty() { return ThisThreadHeld().party; }

}  // namespace win::detail
