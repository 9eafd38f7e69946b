// When a scheduled job is due.
#pragma once

#include <QDateTime>

#include "tools/supervisor/zadania.h"

// Whether `h` calls for a start in the span after `od` up to and including `teraz`: a
// daily time within it (one start however many passed while the machine slept), or
// every N minutes since `ostatni`, the job's last scheduled start (or the moment the
// schedule was taken on).
bool TerminNadszedl(const Harmonogram &h, const QDateTime &od, const QDateTime &teraz,
                    const QDateTime &ostatni);
