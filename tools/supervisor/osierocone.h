// Runs whose supervisor died during them (killed, a crash, the machine's power): their
// drivers were told to end, and their directories say what became of them. A supervisor
// at its start records them in the history, so that no run goes unrecorded.
#pragma once

#include <QString>

// Records every run under the history's run directories that is not recorded yet and
// whose job nobody holds (its driver has ended too); returns how many. `blad` gets the
// history's fault when one could not be written.
int ZapisanieOsieroconych(const QString &plikHistorii, QString *blad = nullptr);
