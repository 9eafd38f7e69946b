// SIGINT, SIGTERM and SIGHUP of the supervisor without a window, taken in its event loop
// (a pipe the handler writes the signal's number to), where they may do anything.
#pragma once

#include <QObject>
#include <functional>

void PrzechwycenieSygnalow(QObject *wlasciciel, std::function<void(int)> obsluga);
