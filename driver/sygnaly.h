// Stop signals: SIGTERM (a supervising process or the service manager stopping the
// driver), SIGINT (Ctrl-C) and SIGHUP (its terminal gone). The first of them ends the
// run as the server's BREAK does: the next register exchange is not made, the result is
// 56, and the driver's steps end with the whole exit report and its archive. An exchange
// already on the line finishes first, so no byte is cut in the middle. A second stop
// signal ends the process at once. A signal that the driver was started with ignored
// (nohup) stays ignored. The handler only notes the signal; the run looks at it before
// every exchange and while it waits suspended.
#pragma once

void PrzechwycenieSygnalowZakonczenia();
// True once a stop signal came; then also sets KodWyniku to 56.
bool PrzerwanieSygnalem();
