/*
 * Gives Qt widgets the class library's interface: byte texts are converted on the way in and out,
 * and Qt's events reach handlers kept as public members. A handler is looked up when its event
 * comes, so it may be set or replaced at any time after construction.
 */
#include "platform/qt/stdctrls.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStyle>
#include <QStyleOptionFrame>

#include "platform/qt/ansi.h"
#include "platform/qt/keypress.h"

namespace vcl {

QFont SansFont(int points, bool bold) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setStyleHint(QFont::SansSerif);
  // Points to pixels at 96 dpi, with 36 (half of 72) added to round to nearest: 8 points give 804
  // / 72 = 11.
  font.setPixelSize((points * 96 + 36) / 72);
  font.setBold(bold);
  return font;
}

TLabel::TLabel(QWidget *parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void TLabel::SetCaption(const char *caption) {
  setText(AnsiToQString(caption));
  resize(sizeHint());
}

// The filter keeps the address of OnKeyPress, not a copy, so handlers assigned later take effect.
TMaskEdit::TMaskEdit(QWidget *parent) : QLineEdit(parent) { InstallKeyPressFilter(this, &OnKeyPress); }

std::string TMaskEdit::Text() const { return QStringToAnsi(text()); }

void TMaskEdit::SetText(const char *text) { setText(AnsiToQString(text)); }

int TMaskEdit::WidthFor(const QString &sample) const {
  // As QLineEdit::sizeHint measures, with the sample in place of its 17 x's, plus
  // the cursor.
  constexpr int HorizontalMargin = 2;
  const QMargins text = textMargins();
  const QMargins frame = contentsMargins();
  // The 1 is for the cursor, the doubled margin for the blank on either side of the text.
  const int inner = fontMetrics().horizontalAdvance(sample) + 1 + 2 * HorizontalMargin + text.left() + text.right() +
                    frame.left() + frame.right();
  QStyleOptionFrame option;
  initStyleOption(&option);
  return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(inner, height()), this).width();
}

TButton::TButton(QWidget *parent) : QPushButton(parent) {
  connect(this, &QPushButton::clicked, this, [this] {
    if (OnClick) OnClick(this);
  });
}

void TButton::SetCaption(const char *caption) { setText(AnsiToQString(caption)); }

TBevel::TBevel(QWidget *parent) : QFrame(parent) {
  setFrameStyle(QFrame::Box | QFrame::Sunken);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  // Goes beneath the siblings that exist by now; those created later are stacked above it anyway.
  lower();
}

}  // namespace vcl
