/*
 * Drives a spin edit with synthetic keys and mouse clicks in a shown window and compares the text
 * and value that result. Each test gets a fresh window from the fixture, so it may change the
 * text, range or handler freely. The text may be out of range or no number at all while it is
 * edited, and the value is read from it on demand; losing the focus, stepping and SetValue are
 * what bring a number into range.
 */
#include "platform/qt/cspin.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include "qtapp.h"

namespace {

// A spin edit for 0..15 beside a button that can take the focus from it.
class SpinEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto *layout = new QVBoxLayout(&window);
    spin = new vcl::TCSpinEdit(&window);
    spin->SetMinValue(0);
    spin->SetMaxValue(15);
    spin->SetValue(0);
    button = new QPushButton("OK", &window);
    layout->addWidget(spin);
    layout->addWidget(button);
    window.show();
    window.activateWindow();
    // A widget gets the focus only in the active window, so this wait comes before setFocus. If it
    // fails, the test body is not run.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    spin->setFocus();
  }

  // Asks the style for the button's rectangle, with an option describing the widget as it is
  // drawn, and clicks its centre, so the tests depend on no fixed pixel positions.
  void ClickSpinButton(QStyle::SubControl which) {
    QStyleOptionSpinBox option;
    option.initFrom(spin);
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    option.buttonSymbols = spin->buttonSymbols();
    option.frame = spin->hasFrame();
    const QRect r = spin->style()->subControlRect(QStyle::CC_SpinBox, &option, which, spin);
    QTest::mouseClick(spin, Qt::LeftButton, {}, r.center());
  }

  // Owns the two widgets below as their Qt parent, so the plain pointers are never deleted here.
  QWidget window;
  vcl::TCSpinEdit *spin = nullptr;
  QPushButton *button = nullptr;
};

}  // namespace

TEST_F(SpinEditTest, ValueOfItsText) {
  struct Case {
    const char *text;
    int value;
  } cases[] = {
      {"7", 7},          {"+3", 3},  {"  5", 5}, {"-2", -2}, {"16", 16},  // whole numbers, not clamped
      {"", 0},           {"abc", 0}, {"5 ", 0},  {"1x", 0},  {"-", 0},    // not whole numbers: MinValue
      {"2147483648", 0},                                                  // beyond int
  };
  for (const auto &c : cases) {
    spin->SetText(c.text);
    EXPECT_EQ(spin->Value(), c.value) << '"' << c.text << '"';
  }
  // With a minimum of 0 the fallback looks like a plain zero; 3 shows that it is the minimum.
  spin->SetMinValue(3);
  spin->SetText("x");
  EXPECT_EQ(spin->Value(), 3);
}

TEST_F(SpinEditTest, FocusLossBringsWholeNumbersIntoRange) {
  struct Case {
    const char *typed;
    const char *after;
  } cases[] = {{"16", "15"}, {"99", "15"}, {"-3", "0"}, {"9", "9"}, {"+", "+"}, {"", ""}};
  for (const auto &c : cases) {
    // The previous case left the focus on the button, so it has to come back before it can be lost
    // again.
    spin->setFocus();
    spin->SetText("");
    QTest::keyClicks(spin, c.typed);
    // Typing alone does not clamp: "16" still stands here and becomes "15" only after the click
    // below.
    ASSERT_EQ(spin->Text(), c.typed);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(spin->Text(), c.after) << c.typed;
  }
}

TEST_F(SpinEditTest, TypingKeepsToCharactersOfANumber) {
  spin->SetText("");
  // The letter, the space and the dot are dropped, but signs pass at any position, so the result
  // need not be a number.
  QTest::keyClicks(spin, "1a -+.2");
  EXPECT_EQ(spin->Text(), "1-+2");
  QTest::keyClick(spin, Qt::Key_Return);
  EXPECT_EQ(spin->Text(), "1-+2");
  QTest::keyClick(spin, Qt::Key_Backspace);
  EXPECT_EQ(spin->Text(), "1-+");
}

TEST_F(SpinEditTest, ButtonsStepByOneWithinTheRange) {
  spin->SetValue(14);
  ClickSpinButton(QStyle::SC_SpinBoxUp);
  EXPECT_EQ(spin->Text(), "15");
  ClickSpinButton(QStyle::SC_SpinBoxUp);
  EXPECT_EQ(spin->Text(), "15");
  ClickSpinButton(QStyle::SC_SpinBoxDown);
  EXPECT_EQ(spin->Text(), "14");

  spin->SetText("16");  // typed, not yet brought into range
  // Steps from the 16 as it stands: 16 - 1 = 15. Clamping to 15 before the step would give 14.
  ClickSpinButton(QStyle::SC_SpinBoxDown);
  EXPECT_EQ(spin->Text(), "15");
  spin->SetText("abc");  // reads as 0
  ClickSpinButton(QStyle::SC_SpinBoxUp);
  EXPECT_EQ(spin->Text(), "1");
  spin->SetValue(0);
  ClickSpinButton(QStyle::SC_SpinBoxDown);
  EXPECT_EQ(spin->Text(), "0");

  spin->SetValue(5);  // the arrow keys step like the buttons
  QTest::keyClick(spin, Qt::Key_Up);
  EXPECT_EQ(spin->Text(), "6");
  QTest::keyClick(spin, Qt::Key_Down);
  QTest::keyClick(spin, Qt::Key_Down);
  EXPECT_EQ(spin->Text(), "4");
}

TEST_F(SpinEditTest, SetValueClamps) {
  spin->SetValue(40);
  EXPECT_EQ(spin->Text(), "15");
  spin->SetValue(-1);
  EXPECT_EQ(spin->Text(), "0");
}

TEST_F(SpinEditTest, KeyPressHandlerComesFirst) {
  // A handler that lets through at most two characters, Backspace included.
  spin->OnKeyPress = [this](vcl::TObject *sender, char &key) {
    EXPECT_EQ(sender, spin);
    // Runs before the key takes effect: '2' arrives while the text is "1" and passes, '3' finds
    // "12" and is dropped.
    if (spin->Text().size() >= 2) key = 0;
  };
  spin->SetText("");
  QTest::keyClicks(spin, "123");
  EXPECT_EQ(spin->Text(), "12");
  QTest::keyClick(spin, Qt::Key_Backspace);
  EXPECT_EQ(spin->Text(), "12");
  QTest::keyClick(spin, Qt::Key_Left);  // types nothing: not filtered
  // Left put the cursor between '1' and '2', so this removes the '2'.
  QTest::keyClick(spin, Qt::Key_Delete);
  EXPECT_EQ(spin->Text(), "1");
  QTest::keyClick(spin, Qt::Key_Up);
  EXPECT_EQ(spin->Text(), "2");
}
