// Beside the port selector: the device the chosen number opens, where that came from,
// the pick saved in the user's map file, and an adapter plugged in and pulled out
// while the window is open (an FTDI adapter in a umockdev test bed).
// Before Qt's headers: Qt's "signals" macro is a name in glib's.
#include <umockdev.h>

#include "app/urzadzenieportu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <memory>

#include "app/fEdycja.h"
#include "editor/stan.h"
#include "platform/text/cp1250.h"
#include "platform/win/messagebox.h"
#include "tests/common/files.h"
#include "tests/common/freeport.h"
#include "tests/common/paths.h"
#include "tests/common/portmapfiles.h"
#include "tests/common/required_tool.h"
#include "tests/common/spawn.h"
#include "tests/common/tempdir.h"

namespace {

const std::string kById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0";
const char *const kTty = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0";
const char *const kInTestbed = "MORVIDT_TEST_IN_UMOCKDEV";

class PortDeviceWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ZerowanieStanuEdytora();
    for (unsigned n = 1; n <= 4; ++n) unset_.push_back(std::make_unique<testcommon::ScopedEnv>("MORVIDT_COM" + std::to_string(n), nullptr));
    previousBox_ = vcl::SetMessageBoxHandler([this](const char *text, const char *, unsigned) {
      boxes_.push_back(text);
      return vcl::IDOK;
    });
  }
  void TearDown() override {
    form_.reset();
    vcl::SetMessageBoxHandler(std::move(previousBox_));
  }

  void Show() {
    form_ = std::make_unique<TfEdycjaDanych>();
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }
  void ChoosePort(int n) { form_->seNrPortu->SetValue(n); }
  QString Line() const { return form_->urzadzeniePortu->Opis()->accessibleName(); }
  QString Tip() const { return form_->urzadzeniePortu->Opis()->toolTip(); }
  // The picker's menu as it opens: the devices plugged in now.
  QList<QAction *> Menu() {
    QMenu *menu = form_->urzadzeniePortu->Wybor()->menu();
    emit menu->aboutToShow();
    return menu->actions();
  }

  testcommon::WorkDir dir_{"morvidt-app-port"};
  testcommon::PortMapFiles files_;
  std::vector<std::unique_ptr<testcommon::ScopedEnv>> unset_;
  std::unique_ptr<TfEdycjaDanych> form_;
  std::vector<std::string> boxes_;
  vcl::MessageBoxHandler previousBox_;
};

TEST_F(PortDeviceWindow, ShowsWhatTheChosenNumberOpensAndWhereThatCameFrom) {
  files_.User("# lada\nCOM2 = sim:reader\n");
  // A port no server holds now: the line names it without connecting, and a test beside
  // this one may serve any fixed number.
  const std::string server = "127.0.0.1:" + std::to_string(testcommon::FreePort());
  files_.System("COM3 = rfc2217://" + server + "\n");
  Show();
  ChoosePort(2);
  EXPECT_EQ(Line(), "Urządzenie symulowane (sim:reader)");
  EXPECT_EQ(Tip(), QString::fromStdString("COM2 = sim:reader\nSkąd: plik użytkownika " + files_.UserPath() + ", wiersz 2"));
  EXPECT_EQ(form_->seNrPortu->toolTip(), Tip());
  ChoosePort(3);
  EXPECT_EQ(Line(), QString::fromStdString("Port sieciowy " + server));
  EXPECT_TRUE(Tip().contains(QString::fromStdString("plik administratora " + files_.SystemPath() + ", wiersz 1")));
  {
    testcommon::PortMapEntry variable(3, "/nonexistent/ttyUSB7");
    ChoosePort(2);
    ChoosePort(3);
    EXPECT_EQ(Line(), "Niepodłączone: /nonexistent/ttyUSB7");
    EXPECT_TRUE(Tip().contains("Skąd: zmienna MORVIDT_COM3")) << Tip().toStdString();
  }
  // A bad line stops the file's ports, and the window says which line.
  files_.User("COM2 = sim:reader\nCOM2 sim:mux\n");
  ChoosePort(2);
  EXPECT_EQ(Line(), "Błąd w pliku mapy portów");
  EXPECT_TRUE(Tip().contains(QString::fromStdString(files_.UserPath() + ", wiersz 2"))) << Tip().toStdString();
  // The line stays in the row of the selector, left of its caption.
  EXPECT_EQ(form_->urzadzeniePortu->Opis()->geometry().center().y() / 10, form_->lNrPortu->geometry().center().y() / 10);
  EXPECT_LT(form_->urzadzeniePortu->Opis()->geometry().right(), form_->lNrPortu->x());
  EXPECT_TRUE(form_->rect().contains(form_->urzadzeniePortu->Wybor()->geometry()));
  EXPECT_TRUE(boxes_.empty());
}

// A pick that cannot be saved says so in a box, and the window shows what still holds.
TEST_F(PortDeviceWindow, APickThatCannotBeSavedIsShown) {
  files_.User("COM1 = sim:reader\nnonsense\n");
  Show();
  EXPECT_FALSE(form_->urzadzeniePortu->Wybranie("/dev/ttyUSB0"));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(boxes_[0].starts_with(cp1250::FromUtf8("Nie zapisano urządzenia dla portu COM1.\n"))) << boxes_[0];
  EXPECT_EQ(testcommon::ReadFile(files_.UserPath()), "COM1 = sim:reader\nnonsense\n");
  EXPECT_EQ(Line(), "Błąd w pliku mapy portów");
}

// udev's announcements are a test bed's only in a program umockdev-wrapper started: the
// case starts itself again so, and does its work there.
TEST_F(PortDeviceWindow, AdapterComesAndGoes) {
  if (getenv(kInTestbed) == nullptr) {
    MORVIDT_REQUIRE_TOOL(!testcommon::ProgramPath("umockdev-wrapper").empty(), "umockdev-wrapper");
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    testcommon::SpawnOptions spawn;
    spawn.argv = {"umockdev-wrapper", self, "--gtest_filter=PortDeviceWindow.AdapterComesAndGoes"};
    spawn.env = {{kInTestbed, "1"}};
    pid_t pid = testcommon::Spawn(spawn);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(testcommon::ExitCode(testcommon::WaitOrKill(pid, std::chrono::seconds(120))), 0)
        << "the test bed's run failed (its output is above)";
    return;
  }
  UMockdevTestbed *testbed = umockdev_testbed_new();
  files_.User("COM1 = " + kById + "\n");
  Show();
  ChoosePort(1);
  EXPECT_EQ(Line(), QString::fromStdString("Niepodłączone: " + kById));
  EXPECT_TRUE(Menu().size() == 1 && !Menu()[0]->isEnabled());  // "Brak urządzeń szeregowych"

  const std::string description = testcommon::ReadFile(testcommon::SourcePath("tests/tools/data/ftdi-adapter.umockdev"));
  GError *error = nullptr;
  ASSERT_TRUE(umockdev_testbed_add_from_string(testbed, description.c_str(), &error)) << error->message;
  umockdev_testbed_uevent(testbed, kTty, "add");
  EXPECT_TRUE(QTest::qWaitFor([&] { return Line() == "FT232R USB UART (ttyUSB0)"; }, 20000))
      << Line().toStdString();
  EXPECT_TRUE(Tip().contains("USB 0403:6001")) << Tip().toStdString();
  EXPECT_TRUE(Tip().contains("nr seryjny A10K3XYZ")) << Tip().toStdString();

  // Picked for COM2 from the list: saved by its by-id name beside COM1's line.
  ChoosePort(2);
  EXPECT_EQ(Line(), "Niepodłączone: /dev/ttyS1");
  QList<QAction *> menu = Menu();
  ASSERT_EQ(menu.size(), 1);
  EXPECT_FALSE(menu[0]->isChecked());
  menu[0]->trigger();
  EXPECT_EQ(testcommon::ReadFile(files_.UserPath()), "COM1 = " + kById + "\nCOM2 = " + kById + "\n");
  EXPECT_EQ(Line(), "FT232R USB UART (ttyUSB0)");
  EXPECT_TRUE(Menu()[0]->isChecked());

  umockdev_testbed_uevent(testbed, kTty, "remove");
  umockdev_testbed_remove_device(testbed, kTty);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Line() == QString::fromStdString("Niepodłączone: " + kById); }, 20000))
      << Line().toStdString();
  EXPECT_TRUE(boxes_.empty());
  form_.reset();
  g_object_unref(testbed);
}

}  // namespace
