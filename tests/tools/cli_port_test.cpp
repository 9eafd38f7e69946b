// Why a port did not open, as morvidt-cli and morvidt-sim tell it: the Polish message
// and its exit status as ever, then a line with the port-map value and the system's
// reason. And what status says of a port that opened.
#include <gtest/gtest.h>
#include <grp.h>
#include <netinet/in.h>
#include <pty.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "tests/editor/card_helpers.h"
#include "tests/tools/cli_files.h"
#include "tests/tools/cli_process.h"
#include "tests/common/paths.h"
#include "platform/win/win32.h"

namespace {

using namespace cardtest;
using namespace clitest;

// A TCP port on the loopback that refuses connections (bound, not listening), or takes
// them and never says a word (listening, never accepting).
class LoopbackSocket {
 public:
  explicit LoopbackSocket(bool listening) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        (listening && listen(fd_, 4) != 0) || getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackSocket() {
    if (fd_ >= 0) close(fd_);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  unsigned port_ = 0;
};

// A pseudo-terminal: a tty as real as a USB adapter's, for opening, locking and
// permissions.
class Pty {
 public:
  Pty() {
    char name[128];
    if (openpty(&master_, &slave_, name, nullptr, nullptr) == 0) path_ = name;
  }
  ~Pty() {
    for (int fd : {master_, slave_})
      if (fd >= 0) close(fd);
  }
  const std::string &Path() const { return path_; }
  int Slave() const { return slave_; }

 private:
  int master_ = -1, slave_ = -1;
  std::string path_;
};

std::string OwnCommand() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

class CliPort : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.Path().empty()); }

  // The whole of standard error of a status on port 1 that did not open.
  static std::string PortFailure(const std::string &value, const std::string &reason) {
    return Line(kBlad, kNiezainicjowany) + "morvidt-cli: port 1, MORVIDT_COM1=" + value + ": " + reason + "\n";
  }

  static void ExpectReason(const std::string &value, const std::string &reason,
                           const std::vector<std::string> &runner = {}) {
    Result r = RunCli({"status"}, {{"MORVIDT_COM1", value}, {"LC_ALL", "C.UTF-8"}}, false, runner);
    EXPECT_EQ(r.status, 44) << value;
    EXPECT_EQ(r.err, PortFailure(value, reason));
    EXPECT_EQ(r.out, "");
  }

  testcommon::WorkDir dir_;
};

TEST_F(CliPort, ReasonOfEachKindOfValue) {
  WriteFile("plain.txt", "not a port");
  LoopbackSocket refusing(false);
  struct Case {
    std::string value;
    std::string reason;
  } cases[] = {
      {dir_.Path() + "/ttyUSB9", "no such device"},
      {dir_.Path() + "/plain.txt", "a plain file, not a serial device"},
      {dir_.Path(), "a directory, not a serial device"},
      {"/dev/null", "a character device that is not a serial port"},
      {"sim:reader:" + dir_.Path() + "/no/such/dir/card.img",
       "the card image " + dir_.Path() + "/no/such/dir/card.img cannot be used: not a card image, or it cannot be "
       "read or created"},
      {"rfc2217://localhost", "bad port-map value: a network port is rfc2217://HOST:PORT"},
      {"rfc2217://[::1:2217", "bad port-map value: a network port is rfc2217://HOST:PORT"},
      {"socket://127.0.0.1:2217",
       "bad port-map value: a value is a device path, sim:DEVICE[:ARGUMENT] or rfc2217://HOST:PORT"},
      {"rfc2217://" + refusing.Address(),
       "the network serial server " + refusing.Address() + " refused the connection (nothing listens there)"},
  };
  for (const Case &c : cases) ExpectReason(c.value, c.reason);

  // The simulated devices there are, whichever this program has.
  Result sim = RunCli({"status"}, {{"MORVIDT_COM1", "sim:nosuch"}, {"LC_ALL", "C.UTF-8"}});
  std::string known = PortFailure("sim:nosuch", "bad port-map value: no simulated device 'nosuch' (there are: ");
  known.pop_back();
  EXPECT_EQ(sim.status, 44);
  EXPECT_TRUE(sim.err.starts_with(known) && sim.err.ends_with(")\n")) << sim.err;
  for (const char *name : {"loop", "reader"}) EXPECT_NE(sim.err.find(name, known.size()), std::string::npos) << name;

  // What the resolver says after that depends on the machine's network.
  const std::string unknown = "rfc2217://no-such-host.invalid:2217";
  Result r = RunCli({"status"}, {{"MORVIDT_COM1", unknown}, {"LC_ALL", "C.UTF-8"}});
  std::string expected = PortFailure(unknown, "the network serial server's host no-such-host.invalid is not known: ");
  expected.pop_back();
  EXPECT_EQ(r.status, 44);
  EXPECT_TRUE(r.err.starts_with(expected)) << r.err;
}

// A server that takes the connection and never answers: the client gives up after its
// three seconds.
TEST_F(CliPort, NetworkServerThatDoesNotAnswer) {
  LoopbackSocket silent(true);
  ExpectReason("rfc2217://" + silent.Address(),
               "the network serial server " + silent.Address() + " did not answer the RFC 2217 negotiation");
}

// Another program holds the tty (its lock, as a second morvidt or minicom takes it):
// the reason names that program.
TEST_F(CliPort, BusyDeviceNamesItsHolder) {
  Pty pty;
  ASSERT_FALSE(pty.Path().empty());
  ASSERT_EQ(flock(pty.Slave(), LOCK_EX | LOCK_NB), 0);
  ExpectReason(pty.Path(), "device busy: held by " + OwnCommand() + " (pid " + std::to_string(getpid()) + ")");
}

// The simulated reader of a card image is held by one program at a time, as a tty
// is: while another program has it open, the reason names that program, and once it
// lets go the port opens.
TEST_F(CliPort, SimulatedReaderHeldByAnotherProgram) {
  const std::string value = "sim:reader:" + dir_.Path() + "/card.img";
  win::HANDLE held = win::CreateFileA(value.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                      win::OPEN_EXISTING, win::FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(held, win::INVALID_HANDLE_VALUE);
  ExpectReason(value, "device busy: the simulated reader of " + dir_.Path() + "/card.img is held by " + OwnCommand() +
                          " (pid " + std::to_string(getpid()) + ")");
  win::CloseHandle(held);
  Result r = RunCli({"status"}, {{"MORVIDT_COM1", value}, {"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(r.status, 0) << r.err;
}

// A device of the group dialout, opened by a user outside it, gets the hint of how to
// join it. As root the test runs the tool as nobody; as another user it takes its own
// pseudo-terminal's permissions away.
TEST_F(CliPort, PermissionDeniedWithTheGroupToJoin) {
  Pty pty;
  ASSERT_FALSE(pty.Path().empty());
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(pty.Path().c_str(), 0), 0);
    const passwd *me = getpwuid(geteuid());
    const group *g = nullptr;
    struct stat st{};
    ASSERT_EQ(stat(pty.Path().c_str(), &st), 0);
    g = getgrgid(st.st_gid);
    ASSERT_TRUE(me && g);
    ExpectReason(pty.Path(), std::string("permission denied (owner ") + me->pw_name + ", group " + g->gr_name +
                                 ", mode 0000)");
    return;
  }
  const passwd *nobody = getpwnam("nobody");
  const group *dialout = getgrnam("dialout");
  if (!nobody || !dialout || access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs the user nobody, the group dialout and setpriv";
  const std::vector<std::string> asNobody = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                                             "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"};
  if (RunCli({"--help"}, {}, false, asNobody).status != 0)
    GTEST_SKIP() << "nobody cannot run the program where it was built";
  ASSERT_EQ(chown(pty.Path().c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(chmod(pty.Path().c_str(), 0660), 0);
  const std::string user = nobody->pw_name;
  ExpectReason(pty.Path(),
               "permission denied: only members of the group dialout may use it (owner root, group dialout, mode "
               "0660); add the user with 'sudo usermod -aG dialout " + user + "' and log in again",
               asNobody);
}

// The default port, with nothing set, names itself as such.
TEST_F(CliPort, DefaultValueSaysTheVariableIsNotSet) {
  Result r = RunCli({"status", "--port", "99"}, {{"MORVIDT_COM99", ""}, {"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(r.status, 44);
  EXPECT_EQ(r.err, Line(kBlad, kNiezainicjowany) +
                       "morvidt-cli: port 99, /dev/ttyS98 (the default: MORVIDT_COM99 is not set and no port map file names COM99): no such device\n");
}

// A status whose port opened names the value and the device, whatever the reader said.
TEST_F(CliPort, StatusNamesValueAndDevice) {
  Pty pty;
  ASSERT_FALSE(pty.Path().empty());
  Result r = RunCli({"status"}, {{"MORVIDT_COM1", pty.Path()}, {"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(r.status, 45) << r.err;  // nothing answers on a pseudo-terminal
  EXPECT_EQ(r.out, "port map: MORVIDT_COM1=" + pty.Path() + "\ndevice: " + pty.Path() + " (a pseudo-terminal)\n");
  EXPECT_EQ(r.err, Line(kBlad, kNiepodlaczony));
}

TEST_F(CliPort, SimulatorSaysWhyItsDeviceDidNotOpen) {
  if (testcommon::BuiltFile("morvidt-sim").empty()) GTEST_SKIP() << "morvidt-sim is not built";
  CliProcess p;
  p.SetProgram(testcommon::BuiltFile("morvidt-sim"));
  ASSERT_TRUE(p.Start({"--device", "nosuch", "--listen", "127.0.0.1:0"}, {}));
  Result r = p.Finish();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with(
      "morvidt-sim: cannot open sim:nosuch: bad port-map value: no simulated device 'nosuch' (there are: "))
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
