// The threads' wait hints (waithint.h).
#include "platform/win/waithint.h"

#include <sched.h>

namespace win::detail {

void WaitHint::NoteCpu() { cpu_.store(sched_getcpu(), std::memory_order_relaxed); }

const std::shared_ptr<WaitHint> &ThisThreadHint() {
  // A thread's hint says "unknown" once it has ended: a thread that is gone sets nothing.
  struct Holder {
    std::shared_ptr<WaitHint> hint = std::make_shared<WaitHint>();
    ~Holder() { hint->SetDue(WaitHint::Unknown); }
  };
  thread_local Holder holder;
  return holder.hint;
}

}  // namespace win::detail
