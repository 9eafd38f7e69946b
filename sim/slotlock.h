// The simulated reader's card slot held by one program at a time, as a real port is:
// a lock file beside the card image (IMAGE.lock, kept between openings), locked with
// a POSIX record lock from the port's opening to its closing, so that the system
// frees it with the process whatever way it ends, and a second program can be told
// who holds it. In a folder the program may not write, the image itself carries the
// lock (it is rewritten in place there).
#pragma once

#include <string>

namespace sim {

class SlotLock {
 public:
  SlotLock() = default;
  ~SlotLock() { Release(); }
  SlotLock(const SlotLock &) = delete;
  SlotLock &operator=(const SlotLock &) = delete;

  // Takes the slot of the image at imagePath. False, with the reason (naming the
  // program that holds it, where it can be seen), when another program holds it or
  // the lock file cannot be made.
  bool Take(const std::string &imagePath, std::string &reason);
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace sim
