// The port map's files for the life of the object: a user's and an administrator's
// under a fresh directory, XDG_CONFIG_HOME and MORVIDT_SYSCONFDIR pointed there, so
// that a test never reads nor writes the machine's own.
#pragma once

#include <sys/stat.h>

#include <string>

#include "tests/common/env.h"
#include "tests/common/files.h"
#include "tests/common/tempdir.h"

namespace testcommon {

class PortMapFiles {
 public:
  PortMapFiles()
      : dir_("morvidt-portmap"),
        config_("XDG_CONFIG_HOME", dir_ / "config"),
        sysconf_("MORVIDT_SYSCONFDIR", dir_ / "etc") {
    mkdir((dir_ / "config").c_str(), 0700);
    mkdir((dir_ / "config/morvidt").c_str(), 0700);
    mkdir((dir_ / "etc").c_str(), 0755);
  }

  std::string ConfigHome() const { return dir_ / "config"; }
  std::string UserPath() const { return dir_ / "config/morvidt/porty.conf"; }
  std::string SystemPath() const { return dir_ / "etc/porty.conf"; }
  void User(const std::string &text) const { WriteFile(UserPath(), text); }
  void System(const std::string &text) const { WriteFile(SystemPath(), text); }
  // For a child program: the variables that point it at these files.
  std::map<std::string, std::string> Environment() const {
    return {{"XDG_CONFIG_HOME", dir_ / "config"}, {"MORVIDT_SYSCONFDIR", dir_ / "etc"}};
  }

 private:
  TempDir dir_;
  ScopedEnv config_, sysconf_;
};

}  // namespace testcommon
