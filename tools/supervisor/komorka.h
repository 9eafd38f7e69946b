// A cell of one of the supervisor's tables (the jobs, the fleet, their histories).
#pragma once

#include <QColor>
#include <QString>

class QTableWidget;

// Sets the text and background of cell (w, k), made read-only on first use; the text
// is written only when it changed, so that a row refreshed several times a second
// does not repaint what stayed. An invalid colour leaves the table's own background.
void Komorka(QTableWidget *t, int w, int k, const QString &tekst, const QColor &tlo = {});
