// The one way the system shows a message box, as the class library's application
// object offers it: Application->MessageBox(text, caption, flags). Texts are
// Windows-1250 bytes. Who actually shows the box is installed at start: the window
// program a task-modal Qt box, the command-line tool standard error, tests a recorder.
#pragma once

#include <functional>

namespace vcl {

constexpr unsigned MB_OK = 0x00000000;
constexpr unsigned MB_ICONERROR = 0x00000010;
constexpr unsigned MB_ICONINFORMATION = 0x00000040;
constexpr unsigned MB_TASKMODAL = 0x00002000;
constexpr int IDOK = 1;

using MessageBoxHandler = std::function<int(const char *text, const char *caption, unsigned flags)>;

// Shows one box and returns when the user has closed it.
int MessageBox(const char *text, const char *caption, unsigned flags);

// Installs the handler; returns the one it replaces. Without a handler the box is
// written to standard error as "caption: text" in the terminal's encoding.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace vcl
