/*
 * Checks the Qt side of the application layer: message boxes, exception display, form lifetime,
 * the main loop and calls that worker threads pass to the main thread. Message boxes go through
 * one process-wide handler, which a test either points at a recorder or leaves to the Qt box that
 * Initialize() installs. A real box blocks its caller in a loop of its own, so whatever inspects
 * or closes it is queued on a zero timer before the box is opened. Worker threads likewise depend
 * on the main thread running an event loop while they synchronize.
 */
#include "platform/qt/application.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/messagebox.h"
#include "platform/qt/forms.h"
#include "platform/qt/qtmessagebox.h"
#include "platform/win/thread.h"
#include "qtapp.h"

namespace {

// One argument and a closing null pointer, as main would receive them. They live at namespace
// scope and so outlast each application built from them.
int argc0 = 1;
char name0[] = "application_test";
char *argv0[] = {name0, nullptr};

struct Box {
  std::string text, caption;
  unsigned flags;
};

// Records message boxes instead of showing them, for the life of the object.
class BoxRecorder {
 public:
  BoxRecorder() {
    // The handler captures this, so the recorder has to stay in place until its destructor puts
    // the previous handler back. Returning IDOK lets the caller go on as if the button had been
    // pressed.
    previous_ = vcl::SetMessageBoxHandler([this](const char *text, const char *caption, unsigned flags) {
      boxes.push_back({text, caption, flags});
      return vcl::IDOK;
    });
  }
  ~BoxRecorder() { vcl::SetMessageBoxHandler(std::move(previous_)); }
  std::vector<Box> boxes;

 private:
  vcl::MessageBoxHandler previous_;
};

QMessageBox *OpenMessageBox() {
  // The list of top-level widgets also holds hidden ones, hence the visibility check: a box that
  // is already closed does not count as open.
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *box = qobject_cast<QMessageBox *>(w); box != nullptr && box->isVisible()) return box;
  return nullptr;
}

// What a message box showed, read while it was open.
struct Seen {
  bool found = false;
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  QMessageBox::StandardButtons standard;
  Qt::WindowModality modality = Qt::NonModal;
};

// From the box's own loop: note what it shows and press its one button.
void InspectAndCloseBoxSoon(Seen &seen) {
  // The timer fires only once an event loop runs, which is the one the box starts after this
  // function has returned. seen is held by reference and must outlive that loop.
  QTimer::singleShot(0, [&seen] {
    QTRY_VERIFY_WITH_TIMEOUT(OpenMessageBox() != nullptr, 10000);
    QMessageBox *box = OpenMessageBox();
    // Everything is copied before the click, since the click ends the box.
    seen = {true,        box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size()),
            box->standardButtons(), box->windowModality()};
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
}

class Worker : public vcl::TThread {
 public:
  // Created suspended: Execute() starts only when a test calls Resume().
  Worker() : vcl::TThread(true) {}
  // Waits here, while ranOnMainThread still exists, because Execute() may yet write to it.
  ~Worker() override { WaitFor(); }
  std::atomic<bool> ranOnMainThread{false};

 protected:
  void Execute() override {
    // The lambda is handed to the main thread and needs that thread to be serving events; run on
    // the worker itself, it would leave the flag false.
    Synchronize([this] { ranOnMainThread = vcl::IsMainThread(); });
  }
};

}  // namespace

TEST(QtMessageBox, TaskModalBoxWithCaptionIconAndOneButton) {
  Seen seen;
  InspectAndCloseBoxSoon(seen);
  // The literal is split because a hex escape takes in every hex digit that follows, so \xA5D
  // would be read as one escape. The bytes are Windows-1250, which the box must turn into Unicode.
  const char *const blad = "B\xA3\xA5" "D";  // BŁĄD
  const unsigned flags = vcl::MB_OK | vcl::MB_ICONERROR | vcl::MB_TASKMODAL;
  EXPECT_EQ(vcl::QtMessageBox("<b>Brak karty</b> w czytniku \xB9", blad, flags), vcl::IDOK);
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.title, QStringLiteral("BŁĄD"));
  EXPECT_EQ(seen.text, QStringLiteral("<b>Brak karty</b> w czytniku ą"));
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.buttons, 1);
  EXPECT_EQ(seen.standard, QMessageBox::Ok);
  EXPECT_EQ(seen.modality, Qt::ApplicationModal);

  InspectAndCloseBoxSoon(seen);
  vcl::QtMessageBox("", "Komunikat...", vcl::MB_OK | vcl::MB_ICONINFORMATION | vcl::MB_TASKMODAL);
  EXPECT_EQ(seen.icon, QMessageBox::Information);
}

TEST(Application, InitializeInstallsTheQtBoxAndDestructionRemovesIt) {
  // Installed before the application, so it is the handler that must be back once the application
  // is gone. Of the two boxes below, the first goes to Qt and only the second is recorded, which
  // makes the count 1.
  BoxRecorder recorder;
  {
    vcl::TApplication application(argc0, argv0);
    EXPECT_EQ(vcl::Application, &application);
    application.Initialize();
    Seen seen;
    InspectAndCloseBoxSoon(seen);
    vcl::MessageBox("tekst", "tytul", vcl::MB_OK | vcl::MB_ICONERROR);
    EXPECT_TRUE(seen.found);
  }
  EXPECT_EQ(vcl::Application, nullptr);
  vcl::MessageBox("tekst", "tytul", vcl::MB_OK);
  EXPECT_EQ(recorder.boxes.size(), 1u);
}

TEST(Application, ShowExceptionUnderTheTitleWithAFullStop) {
  BoxRecorder recorder;
  // Initialize() is not called here, so the recorder stays the handler and no real box opens.
  vcl::TApplication application(argc0, argv0);
  application.SetTitle("Tytu\xB3");
  application.ShowException(std::runtime_error("'5x' is not a valid integer value"));
  application.ShowException("Koniec.");
  application.ShowException("Pytanie?");
  application.ShowException("");
  ASSERT_EQ(recorder.boxes.size(), 4u);
  EXPECT_EQ(recorder.boxes[0].text, "'5x' is not a valid integer value.");
  EXPECT_EQ(recorder.boxes[0].caption, "Tytu\xB3");
  EXPECT_EQ(recorder.boxes[0].flags & vcl::MB_ICONERROR, vcl::MB_ICONERROR);
  EXPECT_EQ(recorder.boxes[1].text, "Koniec.");
  // Only a full stop counts as an ending: "Pytanie?" gains one after its question mark, "Koniec."
  // stays as it is, and an empty message stays empty.
  EXPECT_EQ(recorder.boxes[2].text, "Pytanie?.");
  EXPECT_EQ(recorder.boxes[3].text, "");
}

TEST(Application, RunEndsWhenTheMainFormCloses) {
  vcl::TForm *main = nullptr;  // outlive the application, which resets them
  vcl::TForm *other = nullptr;
  vcl::TApplication application(argc0, argv0);
  // The form created first becomes the main form.
  application.CreateForm(main);
  application.CreateForm(other);
  EXPECT_EQ(application.MainForm(), main);
  other->show();
  // Queued now, but run only when Run() starts serving events.
  QTimer::singleShot(0, main, [main] { main->Close(); });
  application.Run();  // returns although the other form is still open
  EXPECT_FALSE(main->isVisible());
}

TEST(Application, FormsAreDestroyedWithTheApplication) {
  vcl::TForm *form = nullptr;
  {
    vcl::TApplication application(argc0, argv0);
    application.CreateForm(form);
    EXPECT_NE(form, nullptr);
  }
  // The application clears the caller's variable, so no dangling pointer is left behind.
  EXPECT_EQ(form, nullptr);
}

TEST(Application, SynchronizeIsServedByTheMessageLoop) {
  vcl::TApplication application(argc0, argv0);
  application.Initialize();
  Worker worker;
  worker.Resume();
  // qWaitFor keeps processing events while it polls, and that is what lets the worker's
  // Synchronize() call complete.
  EXPECT_TRUE(QTest::qWaitFor([&] { return worker.Finished(); }, 10000));
  EXPECT_TRUE(worker.ranOnMainThread);
}

TEST(Application, SynchronizeIsServedInsideAMessageBox) {
  vcl::TApplication application(argc0, argv0);
  application.Initialize();
  Worker worker;
  bool finishedWhileBoxOpen = false;
  QTimer::singleShot(0, [&] {
    worker.Resume();
    // This wait runs inside the box's own loop. The second condition proves that the box was still
    // open when the worker finished.
    finishedWhileBoxOpen = QTest::qWaitFor([&] { return worker.Finished(); }, 10000) && OpenMessageBox() != nullptr;
    // Closes the box even if the worker did not finish in time; otherwise the MessageBox call
    // below would not return.
    if (QMessageBox *box = OpenMessageBox()) box->accept();
  });
  vcl::MessageBox("czekam", "", vcl::MB_OK);
  EXPECT_TRUE(finishedWhileBoxOpen);
  EXPECT_TRUE(worker.ranOnMainThread);
}
