// The window's reason under "Nie zainicjowano portu dla czytnika" when the user may not
// open the device: the device's owner, group and mode said in Polish, as the opening
// record has them, not the system's English words.
#include <gtest/gtest.h>

#include <string>

#include "editor/komunikaty.h"
#include "editor/powody.h"
#include "editor/stan.h"
#include "platform/text/cp1250.h"
#include "platform/trace/portopening.h"
#include "support/kodywyniku.h"

namespace {

// Root may open any device, so the refusal is noted as the tty layer notes an EACCES.
std::string ReasonForRefused(const std::string &path) {
  win::detail::BeginOpening(2, path, {portmap::Source::Variable, "", 0});
  win::detail::NoteFailure(portmap::Problem::Permission, win::detail::PermissionReason(path));
  win::detail::EndOpening(false, 5);
  KodBledu = Wynik::NiezainicjowanyPortCzytnika;
  return cp1250::ToUtf8(PowodKomunikatu(OpisBledu(KodBledu)));
}

TEST(PermissionReason, ToldInPolish) {
  const struct {
    std::string path, reason;
  } cases[] = {
      // root:root, so no group to join: who owns it and its mode.
      {"/dev/null",
       "Port 2: /dev/null (zmienna MORVIDT_COM2).\n"
       "Brak uprawnień do urządzenia (właściciel root, grupa root, uprawnienia 0666).\n"
       "Poproś administratora o dostęp do niego."},
      // Gone before it could be looked at: nothing more to say.
      {"/dev/morvidt-no-such-device",
       "Port 2: /dev/morvidt-no-such-device (zmienna MORVIDT_COM2).\n"
       "Brak uprawnień do urządzenia.\nPoproś administratora o dostęp do niego.\n"
       "(Szczegóły: permission denied)"},
  };
  for (const auto &c : cases) EXPECT_EQ(ReasonForRefused(c.path), c.reason) << c.path;
}

}  // namespace
