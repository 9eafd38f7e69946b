// The supervisor without a window, for cron or a systemd timer.
#pragma once

#include <QString>
#include <QStringList>

// Exit statuses of the headless mode.
constexpr int StatusWszystkieUdane = 0;
constexpr int StatusNieudanyPrzebieg = 1;  // some run ended with a result other than 0
constexpr int StatusUzycie = 64;           // bad arguments (EX_USAGE)
constexpr int StatusBladPlikuZadan = 65;   // the job file has faults (EX_DATAERR)
constexpr int StatusBrakZadan = 66;        // no such job, or no jobs at all (EX_NOINPUT)

// Runs the jobs named (all when none) once each and returns the exit status; one line
// per run's end on standard output.
int PracaBezOkna(const QString &plikZadan, const QString &plikHistorii, const QStringList &nazwy);
