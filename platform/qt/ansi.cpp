/*
 * Converts both ways by going through UTF-8, the form that QString and the code page functions
 * share.
 */
#include "platform/qt/ansi.h"

#include "platform/text/cp1250.h"

namespace vcl {

QString AnsiToQString(std::string_view ansi) { return QString::fromStdString(cp1250::ToUtf8(ansi)); }

std::string QStringToAnsi(const QString &text) { return cp1250::FromUtf8(text.toStdString()); }

}  // namespace vcl
