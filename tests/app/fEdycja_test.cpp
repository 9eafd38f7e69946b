/*
 * Drives the card editor's window with Qt key, mouse and focus events and checks what its fields,
 * buttons and error boxes hold afterwards. A test first writes a data file if it needs one, then
 * calls ShowWindow, which builds the form; the form loads the file while it is being shown, so a
 * file written later would not be seen. The outcome is read from the controls, from the recorded
 * boxes and from the global KodBledu. The last tests use real message boxes or the program's entry
 * point, which block the test body, so timers set beforehand do the looking and clicking.
 */
#include "app/fEdycja.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/komunikaty.h"
#include "editor/plikdanych.h"
#include "editor/stan.h"
#include "morvidt.h"
#include "platform/qt/application.h"
#include "platform/qt/qtmessagebox.h"
#include "platform/qt/windowsconventions.h"
#include "platform/win/messagebox.h"
#include "tests/common/required_tool.h"
#include "tests/common/tempdir.h"

namespace fs = std::filesystem;

namespace {

struct Box {
  std::string text, caption;
  unsigned flags;
};

// Each test runs in a fresh working directory, with the editor's state zeroed and
// message boxes recorded instead of shown.
class WindowTest : public ::testing::Test {
 protected:
  // Answering IDOK at once lets the code that raised the box carry on as if the user had pressed
  // OK, so no test hangs on a modal window.
  void SetUp() override {
    ZerowanieStanuEdytora();
    ASSERT_FALSE(dir_.Path().empty());
    previousBox_ = vcl::SetMessageBoxHandler([this](const char *text, const char *caption, unsigned flags) {
      boxes.push_back({text, caption, flags});
      return vcl::IDOK;
    });
  }

  void TearDown() override {
    // The form goes while the recorder is still installed. The recorder holds a pointer to this
    // fixture, so it must be taken out before the fixture itself is destroyed.
    form.reset();
    vcl::SetMessageBoxHandler(std::move(previousBox_));
  }

  // Writes the data file, lines ended by CR LF.
  static void WriteDataFile(const std::vector<std::string> &lines) {
    // Binary mode keeps the stream from translating line ends, so the bytes on disk are exactly
    // the CR LF written here.
    std::ofstream out(NazwaPlikuDanych, std::ios::binary);
    for (const auto &line : lines) out << line << "\r\n";
  }

  // Builds a file in the layout the loader accepts: three "#" lines, the network number at index
  // 3, then sixteen records. Records are numbered from 1 in the file but from 0 in the window, so
  // the line "$1", tab, digits belongs to meRekord0.
  static std::vector<std::string> DataFile(const std::string &nrSieci, const std::string (&rekordy)[16]) {
    std::vector<std::string> lines = {"#", "#", "#", "$" + nrSieci};
    for (int i = 0; i < 16; ++i) lines.push_back("$" + std::to_string(i + 1) + "\t" + rekordy[i]);
    return lines;
  }

  void ShowWindow() {
    form = std::make_unique<TfEdycjaDanych>();
    form->show();
    form->activateWindow();
    // Focus and typed keys depend on the window being active, and activation is asynchronous, so
    // the tests go on only after it has happened.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }

  std::vector<std::string> RecordTexts() const {
    std::vector<std::string> texts;
    for (int k = 0; k < 16; ++k) texts.push_back(form->PoleRekordu(k)->Text());
    return texts;
  }

  std::unique_ptr<TfEdycjaDanych> form;
  std::vector<Box> boxes;

 private:
  // Built with the fixture, before SetUp runs, so the relative data file name already points into
  // the new directory when a test writes to it.
  testcommon::WorkDir dir_{"morvidt-app"};
  vcl::MessageBoxHandler previousBox_;
};

// All sixteen differ, so a record loaded into the wrong field shows up in a comparison. Each has
// the full thirteen digits.
const std::string kRekordy[16] = {"0000000000000", "1111111111111", "2222222222222", "3333333333333",
                                  "4444444444444", "5555555555555", "6666666666666", "7777777777777",
                                  "8888888888888", "9999999999999", "0123456789012", "1234567890123",
                                  "2345678901234", "3456789012345", "4567890123456", "5678901234567"};

// Returns null while no box is on the screen, which lets callers poll it until one appears.
QMessageBox *OpenMessageBox() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *box = qobject_cast<QMessageBox *>(w); box != nullptr && box->isVisible()) return box;
  return nullptr;
}

}  // namespace

TEST_F(WindowTest, OpensEmptyWithoutTheDataFileAndSaysNothing) {
  ShowWindow();
  EXPECT_EQ(RecordTexts(), std::vector<std::string>(16, ""));
  EXPECT_EQ(form->seNrSieci->Text(), "0");
  EXPECT_EQ(form->seNrSieci->Value(), 0);
  EXPECT_EQ(form->seNrPortu->Text(), "1");
  EXPECT_TRUE(boxes.empty());
  // The missing file is still noted in the error code; only the box is left out.
  EXPECT_EQ(KodBledu, 6);
  EXPECT_EQ(form->windowTitle(), "Edycja danych karty WIRGA");
  EXPECT_EQ(QApplication::focusWidget(), form->meRekord0);
}

TEST_F(WindowTest, ControlsByNameWithTheirCaptions) {
  ShowWindow();
  for (int k = 0; k < 16; ++k) {
    const std::string n = std::to_string(k);
    auto *field = qobject_cast<vcl::TMaskEdit *>(form->FindComponent(("meRekord" + n).c_str()));
    ASSERT_EQ(field, form->PoleRekordu(k));
    EXPECT_EQ(field->maxLength(), 13);
    auto *label = qobject_cast<vcl::TLabel *>(form->FindComponent(("lRekord" + n).c_str()));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), "Rekord " + n);
    // Two columns of eight, each caption on the left of its field, inside the bevel.
    EXPECT_EQ(field->x(), form->PoleRekordu(k < 8 ? 0 : 8)->x());
    // Field 11, for instance, must share its left edge with field 8 and its top with field 3.
    EXPECT_EQ(field->y(), form->PoleRekordu(k % 8)->y());
    EXPECT_LT(label->geometry().right(), field->x());
    EXPECT_TRUE(form->Bevel1->geometry().contains(field->geometry()));
  }
  EXPECT_EQ(form->bAnuluj->text(), "Anuluj");
  EXPECT_EQ(form->bOdczytaj->text(), "Odczytaj");
  EXPECT_EQ(form->bZapisz->text(), "Zapisz");
  EXPECT_EQ(form->lNrSieci->text(), "Nr sieci");
  EXPECT_EQ(form->lNrPortu->text(), "Numer portu szeregowego");
  EXPECT_LT(form->lNrPortu->geometry().right(), form->seNrPortu->x());
  EXPECT_TRUE(form->rect().contains(form->seNrPortu->geometry()));
  EXPECT_TRUE(form->rect().contains(form->bZapisz->geometry()));
}

TEST_F(WindowTest, TabGoesThroughTheControlsInOrder) {
  ShowWindow();
  std::vector<QString> order;
  // 21 is the sixteen record fields plus the five controls listed below. The name is taken before
  // Tab is pressed, so the first entry is the control focused at opening.
  for (int i = 0; i < 21; ++i) {
    order.push_back(QApplication::focusWidget()->objectName());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  std::vector<QString> expected;
  for (int k = 0; k < 16; ++k) expected.push_back(QStringLiteral("meRekord%1").arg(k));
  for (const char *name : {"seNrSieci", "bAnuluj", "bOdczytaj", "bZapisz", "seNrPortu"}) expected.push_back(name);
  EXPECT_EQ(order, expected);
}

TEST_F(WindowTest, FilledFromTheDataFileWhenShown) {
  std::vector<std::string> lines = DataFile("12", kRekordy);
  // Index 4 puts the comment between the network number and the first record, where a loader that
  // counted lines without skipping comments would shift the records by one.
  lines.insert(lines.begin() + 4, "; a comment");
  WriteDataFile(lines);
  ShowWindow();
  EXPECT_EQ(form->seNrSieci->Text(), "12");
  EXPECT_EQ(RecordTexts(), std::vector<std::string>(std::begin(kRekordy), std::end(kRekordy)));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(WindowTest, RejectedDataFileLeavesTheWindowEmptyAndSilent) {
  // Only the network number is wrong here: 16 is one above the highest allowed. The records are
  // good, yet none of them may reach the window.
  WriteDataFile(DataFile("16", kRekordy));
  ShowWindow();
  EXPECT_EQ(KodBledu, 12);
  EXPECT_EQ(form->seNrSieci->Text(), "0");
  EXPECT_EQ(RecordTexts(), std::vector<std::string>(16, ""));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(WindowTest, NetworkNumberThatIsNoNumberIsReportedAndTheFieldsStay) {
  WriteDataFile(DataFile("5x", kRekordy));  // the loader takes it by its leading 5
  ShowWindow();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "'5x' is not a valid integer value.");
  // Only the icon bits are compared, so the box may carry other flags as well.
  EXPECT_EQ(boxes[0].flags & vcl::MB_ICONERROR, vcl::MB_ICONERROR);
  EXPECT_EQ(form->seNrSieci->Text(), "0");
  EXPECT_EQ(RecordTexts(), std::vector<std::string>(16, ""));
  EXPECT_TRUE(form->isVisible());
}

TEST_F(WindowTest, RecordFieldsTakeDigitsAndControlCharactersOnly) {
  ShowWindow();
  struct Case {
    QString typed;
    std::string kept;
  } cases[] = {
      {"0123456789", "0123456789"},
      {"1a2 3Z.-", "123"},
      {QStringLiteral("4é5ąŁ6"), "456"},    // characters above 127
      {"12345678901234", "1234567890123"},  // a fourteenth digit
  };
  // Each case gets its own empty field, 4 to 7, so nothing has to be cleared between them. Field 4
  // keeps its ten digits for the Backspace check below.
  for (int k = 0; k < 4; ++k) {
    vcl::TMaskEdit *field = form->PoleRekordu(k + 4);
    field->setFocus();
    // The character travels as the event's text with no key code, so letters that have no key of
    // their own can be sent too.
    for (QChar c : cases[k].typed) QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), {});
    EXPECT_EQ(field->Text(), cases[k].kept) << cases[k].typed.toStdString();
  }
  vcl::TMaskEdit *field = form->PoleRekordu(4);
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(field->Text(), "012345678");
}

TEST_F(WindowTest, NetworkNumberRefusesEveryCharacterAfterThree) {
  ShowWindow();
  vcl::TCSpinEdit *se = form->seNrSieci;
  se->setFocus();
  se->SetText("");
  QTest::keyClicks(se, "1a234");
  EXPECT_EQ(se->Text(), "123");
  // Backspace arrives as a typed character, so with three characters present it is refused like a
  // digit. Once Delete has brought the text down to "23" it works again.
  QTest::keyClick(se, Qt::Key_Backspace);
  EXPECT_EQ(se->Text(), "123");
  QTest::keyClick(se, Qt::Key_Home);
  QTest::keyClick(se, Qt::Key_Delete);  // Delete types nothing and still works
  EXPECT_EQ(se->Text(), "23");
  // The cursor is still at the start here, so this press has nothing to remove; the one after End
  // takes the 3.
  QTest::keyClick(se, Qt::Key_Backspace);
  QTest::keyClick(se, Qt::Key_End);
  QTest::keyClick(se, Qt::Key_Backspace);
  EXPECT_EQ(se->Text(), "2");
  QTest::keyClicks(se, "345");
  EXPECT_EQ(se->Text(), "234");
  // 234 less one is still above the limit, so the step ends at 15.
  QTest::keyClick(se, Qt::Key_Down);  // the spin buttons still change it
  EXPECT_EQ(se->Text(), "15");
}

TEST_F(WindowTest, NetworkNumberComesIntoRangeWhenAButtonIsClicked) {
  ShowWindow();
  form->seNrSieci->setFocus();
  form->seNrSieci->SetText("");
  QTest::keyClicks(form->seNrSieci, "16");
  // While the field has the focus the typed 16 stands as it is; the click moves the focus away,
  // and that brings it down to 15.
  EXPECT_EQ(form->seNrSieci->Value(), 16);
  QTest::mouseClick(form->bAnuluj, Qt::LeftButton);
  EXPECT_EQ(form->seNrSieci->Text(), "15");
}

TEST_F(WindowTest, TextThatIsNoNumberReadsAsTheLowestValue) {
  ShowWindow();
  // The two selectors fall back to different numbers: 0 for the network, 1 for the port.
  form->seNrSieci->SetText("x");
  EXPECT_EQ(form->seNrSieci->Value(), 0);
  // The card commands take their port from the selector.
  form->seNrPortu->SetText("");
  EXPECT_EQ(NumerPortuCzytnika(), 1);
  form->seNrPortu->SetText("3");
  EXPECT_EQ(NumerPortuCzytnika(), 3);
}

TEST_F(WindowTest, AnulujClosesTheWindow) {
  ShowWindow();
  QTest::mouseClick(form->bAnuluj, Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(std::filesystem::exists(NazwaPlikuDanych));
}

// As on Windows: Enter on the focused button presses it (Qt presses a button on Enter
// only in a dialog), and Qt's own buttons read Polish.
TEST_F(WindowTest, EnterPressesTheFocusedButtonAndQtSpeaksPolish) {
  vcl::InstallWindowsConventions(*qApp);
  ShowWindow();
  form->meRekord0->setFocus();
  QTest::keyClick(form->meRekord0, Qt::Key_Return);
  EXPECT_TRUE(form->isVisible()) << "Enter in a field presses nothing";
  form->bAnuluj->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), form->bAnuluj);
  QTest::keyClick(form->bAnuluj, Qt::Key_Return);
  EXPECT_FALSE(form->isVisible()) << "Enter on Anuluj closes the window";
  EXPECT_TRUE(boxes.empty());

  MORVIDT_REQUIRE_TOOL(
      QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_pl.qm"),
      "Qt's Polish translations (qt6-translations-l10n)");
  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                           QDialogButtonBox::No);
  const auto shown = [&](QDialogButtonBox::StandardButton b) {
    // Qt marks the shortcut letter with an ampersand inside the text, so it is stripped before
    // comparing.
    return buttons.button(b)->text().remove('&');
  };
  EXPECT_EQ(shown(QDialogButtonBox::Cancel), "Anuluj");
  EXPECT_EQ(shown(QDialogButtonBox::Yes), "Tak");
  EXPECT_EQ(shown(QDialogButtonBox::No), "Nie");
}

TEST_F(WindowTest, BusyStateDisablesTheButtonsUnderTheHourGlass) {
  ShowWindow();
  form->ZablokowaniePrzyciskow();
  form->SetCursor(vcl::crHourGlass);
  for (QWidget *b : {form->bAnuluj, form->bOdczytaj, form->bZapisz}) EXPECT_FALSE(b->isEnabled());
  EXPECT_EQ(form->cursor().shape(), Qt::WaitCursor);
  // This click would close the window if the button were enabled.
  QTest::mouseClick(form->bAnuluj, Qt::LeftButton);
  EXPECT_TRUE(form->isVisible());
  // Unlocking must also restore the cursor: nothing else here resets the hourglass set above.
  form->OdblokowaniePrzyciskow();
  for (QWidget *b : {form->bAnuluj, form->bOdczytaj, form->bZapisz}) EXPECT_TRUE(b->isEnabled());
  EXPECT_EQ(form->Cursor(), vcl::crDefault);
  EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(WindowTest, ErrorIsARealMessageBox) {
  ShowWindow();
  // Replaces the recorder for this test. TearDown still restores the right handler, because
  // previousBox_ was saved in SetUp.
  vcl::SetMessageBoxHandler(vcl::QtMessageBox);
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  qsizetype count = 0;
  // The box runs its own event loop inside PokazanieBledu, so this timer has to be set first. The
  // box's properties are copied before the click, which ends it.
  QTimer::singleShot(0, [&] {
    QTRY_VERIFY_WITH_TIMEOUT(OpenMessageBox() != nullptr, 10000);
    QMessageBox *box = OpenMessageBox();
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    buttons = box->standardButtons();
    count = box->buttons().size();
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
  KodBledu = 45;
  PokazanieBledu();
  EXPECT_EQ(title, QStringLiteral("BŁĄD"));
  EXPECT_EQ(text, QStringLiteral("Czytnik niepodłączony"));
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(buttons, QMessageBox::Ok);
  EXPECT_EQ(count, 1);
}

TEST_F(WindowTest, EntryPointRunsTheWindowUntilItIsClosed) {
  WriteDataFile(DataFile("7", kRekordy));
  std::string seen;
  QTimer::singleShot(0, [&] {
    QTRY_VERIFY_WITH_TIMEOUT(fEdycjaDanych != nullptr && fEdycjaDanych->isVisible(), 10000);
    // The text is copied while the window exists; once the entry point returns, the pointer is
    // null.
    seen = fEdycjaDanych->seNrSieci->Text() + " " + fEdycjaDanych->meRekord15->Text();
    QTest::mouseClick(fEdycjaDanych->bAnuluj, Qt::LeftButton);
  });
  vcl::TApplication *before = vcl::Application;
  char name[] = "morvidt";
  char *argv[] = {name, nullptr};
  EXPECT_EQ(UruchomienieEdytora(1, argv), 0);
  EXPECT_EQ(seen, "7 5678901234567");
  EXPECT_EQ(fEdycjaDanych, nullptr);
  EXPECT_EQ(vcl::Application, before);
}

TEST_F(WindowTest, EntryPointKeepsTheWindowOpenAfterTheBoxOfItsShowEvent) {
  WriteDataFile(DataFile("5x", kRekordy));
  QString text;
  bool openAfterBox = false;
  // The entry point shows a real box here, not the recorder's, and it waits inside the form's show
  // event until OK is clicked.
  QTimer::singleShot(0, [&] {
    QTRY_VERIFY_WITH_TIMEOUT(OpenMessageBox() != nullptr, 10000);
    text = OpenMessageBox()->text();
    QTest::mouseClick(OpenMessageBox()->button(QMessageBox::Ok), Qt::LeftButton);
    // Run's loop goes on after the box.
    QTimer::singleShot(50, [&] {
      openAfterBox = fEdycjaDanych != nullptr && fEdycjaDanych->isVisible();
      // Closing the window is what ends the run; without this click the entry point would not
      // return.
      if (fEdycjaDanych != nullptr) QTest::mouseClick(fEdycjaDanych->bAnuluj, Qt::LeftButton);
    });
  });
  char name[] = "morvidt";
  char *argv[] = {name, nullptr};
  EXPECT_EQ(UruchomienieEdytora(1, argv), 0);
  EXPECT_EQ(text, "'5x' is not a valid integer value.");
  EXPECT_TRUE(openAfterBox);
}
