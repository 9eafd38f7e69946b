// OnKeyPress for Qt controls: the class library hands every typed character to the
// control's key-press handler before the control sees it.
#pragma once

#include <string>

#include "platform/qt/classes.h"

class QKeyEvent;
class QWidget;

namespace vcl {

// The characters a key event types, as Windows-1250 bytes: Backspace is 8, Enter 13,
// Escape 27, Ctrl+letter its control code, a character the code page lacks '?'. Empty
// for keys that type nothing (arrows, Delete, function keys) and for Tab, which moves
// the focus and never reaches a control's key-press handler.
std::string TypedChars(const QKeyEvent &event);

// Runs *handler, when it is set, for each character typed into control, before the
// control sees the key. *handler must live as long as control (a member of it).
void InstallKeyPressFilter(QWidget *control, const TKeyPressEvent *handler);

}  // namespace vcl
