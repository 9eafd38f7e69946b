/*
 * Checks an edit control that holds Unicode inside Qt but exchanges single-byte Windows-1250 text
 * with its callers. Key events go through the key press handler, which gets each typed character
 * as one byte and may change it or set it to 0 to discard it. The last test calls the
 * key-to-character translation directly, without a widget.
 */
#include "platform/qt/stdctrls.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>
#include <string>
#include <vector>

#include "platform/qt/keypress.h"
#include "qtapp.h"

namespace {

class EditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    edit = new vcl::TMaskEdit(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
  }

  // A key with a text, as a keyboard layout with that character sends it.
  void TypeText(const QString &text) { QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, text, {}); }

  QWidget window;
  vcl::TMaskEdit *edit = nullptr;
};

}  // namespace

TEST_F(EditTest, TextIsWindows1250) {
  // The literal is split because a hex escape takes in every hex digit that follows: "\xA5D" would
  // be read as one escape.
  edit->SetText("B\xA3\xA5" "D \xB9");
  EXPECT_EQ(edit->text(), QStringLiteral("BŁĄD ą"));
  EXPECT_EQ(edit->Text(), "B\xA3\xA5" "D \xB9");
  edit->setText(QStringLiteral("日"));  // no such character in the code page
  EXPECT_EQ(edit->Text(), "?");
}

TEST_F(EditTest, KeyPressHandlerSeesEveryTypedCharacter) {
  std::vector<int> seen;
  edit->OnKeyPress = [&](vcl::TObject *sender, char &key) {
    EXPECT_EQ(sender, edit);
    // Where char is signed, 0xB9 would be stored as -71 without the cast and miss the expected
    // 0xB9.
    seen.push_back(static_cast<unsigned char>(key));
  };
  QTest::keyClicks(edit, "a1");
  TypeText(QStringLiteral("ą"));
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClick(edit, Qt::Key_Return);
  QTest::keyClick(edit, Qt::Key_Escape);
  QTest::keyClick(edit, Qt::Key_Left);  // these three type nothing
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClick(edit, Qt::Key_F2);
  EXPECT_EQ(seen, (std::vector<int>{'a', '1', 0xB9, 8, 13, 27}));
}

TEST_F(EditTest, HandlerDiscardsOrReplacesTheCharacter) {
  edit->OnKeyPress = [](vcl::TObject *, char &key) {
    if (key == 'x' || key == '\b') key = 0;
    if (key == 'a') key = '\xB9';  // types "ą" instead
  };
  QTest::keyClicks(edit, "xbxa");
  EXPECT_EQ(edit->Text(), "b\xB9");
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(edit->Text(), "b\xB9");
  QTest::keyClick(edit, Qt::Key_Left);
  // The cursor now stands before the "ą", so Delete removes it; the handler that blocked Backspace
  // is not asked.
  QTest::keyClick(edit, Qt::Key_Delete);
  EXPECT_EQ(edit->Text(), "b");
}

TEST(TypedChars, KeysThatTypeNothing) {
  struct Case {
    Qt::Key key;
    const char *text;
    std::string typed;
  } cases[] = {
      {Qt::Key_A, "a", "a"},        {Qt::Key_Backspace, "", "\b"}, {Qt::Key_Backspace, "\b", "\b"},
      {Qt::Key_Tab, "\t", ""},      {Qt::Key_Backtab, "", ""},     {Qt::Key_Delete, "\x7f", ""},
      {Qt::Key_V, "\x16", "\x16"},  // Ctrl+V
      {Qt::Key_unknown, "\xc5\x81", "\xA3"},  // Ł
  };
  for (const auto &c : cases) {
    // The table's texts are UTF-8: the bytes C5 81 become the one character Ł, which is the single
    // byte A3 in Windows-1250.
    QKeyEvent event(QEvent::KeyPress, c.key, Qt::NoModifier, QString::fromUtf8(c.text));
    EXPECT_EQ(vcl::TypedChars(event), c.typed) << c.key;
  }
}
