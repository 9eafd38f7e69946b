// The window program's message box: a task-modal QMessageBox.
#pragma once

namespace vcl {

// Shows a box with the caption, the icon that flags name (MB_ICON...) and a single OK
// button, blocking every other window of the program, and returns IDOK when the user
// closes it. Texts are Windows-1250 and shown as plain text.
int QtMessageBox(const char *text, const char *caption, unsigned flags);

}  // namespace vcl
