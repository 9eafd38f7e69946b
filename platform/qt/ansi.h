// The class library's texts are Windows-1250 bytes; Qt's are Unicode. These two
// functions are the only crossing between them.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace vcl {

QString AnsiToQString(std::string_view ansi);
// A character the code page lacks becomes '?'.
std::string QStringToAnsi(const QString &text);

}  // namespace vcl
