// The lines the supervisor without a window writes of its runs: the headless run's table
// line on standard output, and the service's log lines on standard error in the form
// journald reads ("<N>" the priority, syslog's numbers: 3 error, 4 warning, 5 notice,
// 6 info), one line an event.
#pragma once

#include <QByteArray>
#include <QString>

#include "tools/supervisor/historia.h"

// TIME JOB RESULT STATE EXCHANGES LINES SECONDS TEXT REASON RUN-DIRECTORY, TAB between,
// the local time of the run's end first.
QByteArray LiniaBezOkna(const WpisHistorii &w);

enum Priorytet { Blad = 3, Ostrzezenie = 4, Uwaga = 5, Informacja = 6 };
// One log line (ending in a line end): the priority, then `tekst` on one line.
QByteArray LiniaDziennika(Priorytet p, const QString &tekst);
// A run's end: info when it ended with 0, warning when it was stopped, error otherwise.
Priorytet PriorytetKonca(const WpisHistorii &w);
// Whether descriptor `fd` is the journal's stream systemd gave the program
// ($JOURNAL_STREAM names its device and inode): lines there may carry their priority.
bool StrumienDziennika(int fd);
// The run's start and end as the service logs them.
QByteArray LiniaStartu(const QString &zadanie, const QString &katalog);
QByteArray LiniaKonca(const WpisHistorii &w);
