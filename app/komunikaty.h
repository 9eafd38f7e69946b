// The window's failure boxes: the system's text as it stands, and under it why the
// command failed and what to do next, in Polish (editor/powody.h).
#pragma once

#include "platform/win/messagebox.h"

// For its lifetime, every failure box (error icon) shown through vcl::MessageBox gets
// the reason under its text, after an empty line; the box itself is shown by the
// handler that was in place (the Qt box, or a test's recorder). Other boxes pass as
// they are.
class KomunikatyOkna {
 public:
  KomunikatyOkna();
  ~KomunikatyOkna();
  KomunikatyOkna(const KomunikatyOkna &) = delete;
  KomunikatyOkna &operator=(const KomunikatyOkna &) = delete;

 private:
  vcl::MessageBoxHandler poprzedni_;
};
