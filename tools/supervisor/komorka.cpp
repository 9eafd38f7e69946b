/*
 * Refreshes one table cell in place, making its item when the cell is still empty.
 */
#include "tools/supervisor/komorka.h"

#include <QBrush>
#include <QTableWidget>

void Komorka(QTableWidget *t, int w, int k, const QString &tekst, const QColor &tlo) {
  QTableWidgetItem *i = t->item(w, k);
  if (!i) {
    i = new QTableWidgetItem;
    i->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    t->setItem(w, k, i);
  }
  if (i->text() != tekst) i->setText(tekst);
  // An empty brush clears a colour set earlier.
  i->setBackground(tlo.isValid() ? QBrush(tlo) : QBrush());
}
