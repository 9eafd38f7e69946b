// The supervisor without a window: a run of jobs once (cron, a systemd timer) and the
// service that runs the schedules for good (a systemd user service).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

#include "tools/supervisor/zadania.h"

// Exit statuses. Below 16 the troubles of a run that did run add up, as fsck's do: 3 is
// a run that failed and a job left out.
constexpr int StatusWszystkieUdane = 0;
constexpr int StatusNieudanyPrzebieg = 1;  // some run ended with a result other than 0
constexpr int StatusPominiete = 2;         // jobs left out: faults in the job file, unknown names
constexpr int StatusWInnymProcesie = 4;    // jobs left alone: another supervisor runs them
constexpr int StatusBladHistorii = 8;      // a run's end could not be written to the history
constexpr int StatusUzycie = 64;           // bad arguments (EX_USAGE)
constexpr int StatusBladPlikuZadan = 65;   // no job in the job file could be read (EX_DATAERR)
constexpr int StatusBrakZadan = 66;        // no job file, no such job, no jobs (EX_NOINPUT)
constexpr int StatusBrakEkranu = 69;       // the window has no display (EX_UNAVAILABLE)

// The job file as the faces without a window take it: each fault told through
// `zgloszenie`, the good jobs kept in `plik` (StatusPominiete added to `status` when some
// were left out). 0, or the status that ends the run before anything starts.
int WczytanieZadan(const QString &plikZadan, PlikZadan &plik, int &status,
                   const std::function<void(const QString &)> &zgloszenie);
// The job file's bytes (as much as a job file may have), to notice a change of them.
QByteArray TrescPliku(const QString &plik);

// Runs the jobs named (all when none) once each and returns the exit status; one line
// per run's end on standard output.
int PracaBezOkna(const QString &plikZadan, const QString &plikHistorii, const QStringList &nazwy);
// Runs the job file's schedules (and the jobs named, at once) until SIGTERM or SIGINT;
// the job file is read again when it changes and on SIGHUP. Logs to standard error for
// journald.
int PracaUslugi(const QString &plikZadan, const QString &plikHistorii, const QStringList &nazwy);
