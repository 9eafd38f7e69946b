/*
 * Checks a form's lookup of child controls by object name, its translation of cursor constants to
 * Qt shapes and its show handler, each on a form of its own.
 */
#include "platform/qt/forms.h"

#include <gtest/gtest.h>

#include <QTest>

#include "platform/qt/stdctrls.h"
#include "qtapp.h"

TEST(Form, FindsControlsByName) {
  vcl::TForm form;
  auto *edit = new vcl::TMaskEdit(&form);
  edit->setObjectName("meRekord3");
  EXPECT_EQ(form.FindComponent("meRekord3"), edit);
  EXPECT_EQ(form.FindComponent("meRekord4"), nullptr);
}

TEST(Form, CursorHourGlassAndBack) {
  vcl::TForm form;
  form.show();
  form.SetCursor(vcl::crHourGlass);
  EXPECT_EQ(form.Cursor(), vcl::crHourGlass);
  EXPECT_EQ(form.cursor().shape(), Qt::WaitCursor);
  form.SetCursor(vcl::crDefault);
  EXPECT_EQ(form.Cursor(), vcl::crDefault);
  EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);
}

TEST(Form, OnShowRunsEachTimeItIsShown) {
  vcl::TForm form;
  int shown = 0;
  form.OnShow = [&](vcl::TObject *sender) {
    EXPECT_EQ(sender, &form);
    ++shown;
  };
  form.show();
  EXPECT_EQ(shown, 1);
  // Hidden first, because Qt sends no new show event for a widget that is already visible.
  form.hide();
  form.show();
  EXPECT_EQ(shown, 2);
}
