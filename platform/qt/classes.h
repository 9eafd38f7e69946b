// The class library's base names for event handlers: a sender and, for key presses,
// the typed character by reference.
#pragma once

#include <QObject>
#include <functional>

namespace vcl {

using TObject = QObject;
using TNotifyEvent = std::function<void(TObject *Sender)>;
// Key is the typed character (Windows-1250); setting it to 0 discards the keystroke,
// another value types that character instead.
using TKeyPressEvent = std::function<void(TObject *Sender, char &Key)>;

}  // namespace vcl
