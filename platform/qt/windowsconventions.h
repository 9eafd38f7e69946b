// What a window program of this system does as its users know it from Windows, beside
// what Qt does by itself: Qt's own texts (standard buttons, the context menus of text
// fields) in Polish, as the windows' own texts are, and Enter on a focused push button
// pressing it, as Space does.
#pragma once

class QApplication;

namespace vcl {

// Loads Qt's Polish translations (qtbase_pl.qm from Qt's translations directory) into
// app, whatever the user's locale: the windows are Polish throughout. False when they
// are not installed (Debian's qt6-translations-l10n); Qt's texts then stay English.
bool InstallPolishQtTexts(QApplication &app);

// From now on, Enter or Return on a focused, enabled push button clicks it, in every
// window of app, dialogs and message boxes included (where Qt would press the default
// button instead). Keys on other widgets pass as before.
void InstallEnterPressesFocusedButton(QApplication &app);

// Both of the above, once per application object; what a window program calls at its
// start.
void InstallWindowsConventions(QApplication &app);

}  // namespace vcl
