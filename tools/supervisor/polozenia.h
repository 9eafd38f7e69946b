// Where a job file's keys and jobs stand, for faults that name their line: QJsonDocument,
// which reads the values, keeps no positions; jsoncpp's reader keeps every value's.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

struct PolozenieZadania {
  int wiersz = 0;              // the line where the job's value starts
  QHash<QString, int> klucze;  // the line of each of its keys
};

struct PolozeniaPliku {
  QHash<QString, int> glowne;       // the line of each key of the top object
  QList<PolozenieZadania> zadania;  // the jobs of "zadania", in order
};

// Lines count from 1. A key repeated stands where its last writing does, as its value
// is the last one. Nothing (every line unknown) for a text jsoncpp does not read.
PolozeniaPliku OdczytaniePolozen(const QByteArray &tekst);
