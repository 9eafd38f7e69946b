// The threads' wait hints (waithint.h).
#include "platform/win/waithint.h"

#include <sched.h>

namespace win::detail {
namespace {

// The hint of a thread whose own is gone: one that sets or waits after its thread's
// objects were destroyed (a static destructor at exit that closes a port).
const std::shared_ptr<WaitHint> &Orphan() {
  static auto *orphan = [] {
    auto *hint = new std::shared_ptr<WaitHint>(std::make_shared<WaitHint>());
    (*hint)->SetDue(WaitHint::Unknown);
    return hint;
  }();
  return *orphan;
}

}  // namespace

void WaitHint::NoteCpu() { cpu_.store(sched_getcpu(), std::memory_order_relaxed); }

const std::shared_ptr<WaitHint> &ThisThreadHint() {
  // Set when the holder below is destroyed; trivially destructible, so it can still be
  // read afterwards.
  thread_local bool gone = false;
  if (gone) return Orphan();
  // A thread's hint says "unknown" once it has ended: a thread that is gone sets nothing.
  struct Holder {
    std::shared_ptr<WaitHint> hint;
    bool &gone;
    ~Holder() {
      hint->SetDue(WaitHint::Unknown);
      gone = true;
    }
  };
  thread_local Holder holder{std::make_shared<WaitHint>(), gone};
  return holder.hint;
}

}  // namespace win::detail
