/*
 * Turns a finished or starting run into one line of text, for standard output or for the journal.
 * The journal lines for a start and an end both pass through LiniaDziennika, which adds the
 * priority prefix, and PriorytetKonca picks that priority from the result and state. Nothing is
 * stored between calls.
 */
#include "tools/supervisor/dziennik.h"

#include <sys/stat.h>

#include "tools/supervisor/przebieg.h"

namespace {

// Each break or tab becomes one space, so text from a run can neither split a line nor shift the
// table's columns.
QString JednaLinia(QString t) {
  t.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
  return t;
}

}  // namespace

QByteArray LiniaBezOkna(const WpisHistorii &w) {
  // A successful run leaves the reason empty but keeps its column, so there are ten fields either
  // way.
  const QStringList pola{w.koniec.toString("yyyy-MM-dd HH:mm:ss"),
                         w.zadanie,
                         QString::number(w.wynik),
                         w.stan,
                         QString::number(w.wymiany),
                         QString::number(w.wiersze),
                         QString::number(w.sekundy, 'f', 1),
                         w.tekst,
                         w.udany() ? QString() : w.powod,
                         w.katalog};
  QStringList jednoliniowe;
  for (const QString &p : pola) jednoliniowe << JednaLinia(p);
  return jednoliniowe.join('\t').toLocal8Bit() + '\n';
}

QByteArray LiniaDziennika(Priorytet p, const QString &tekst) {
  // Priorytet's values are the numbers written: Blad with "a\nb" gives "<3>a b" and a line end.
  return '<' + QByteArray::number(static_cast<int>(p)) + '>' + JednaLinia(tekst).toUtf8() + '\n';
}

QByteArray LiniaStartu(const QString &zadanie, const QString &katalog) {
  return LiniaDziennika(Informacja,
                        QStringLiteral("zadanie \"%1\": start, przebieg %2").arg(zadanie, katalog));
}

QByteArray LiniaKonca(const WpisHistorii &w) {
  QString t = QStringLiteral("zadanie \"%1\": %2, wynik %3").arg(w.zadanie, w.stan).arg(w.wynik);
  if (!w.tekst.isEmpty()) t += QStringLiteral(": ") + w.tekst;
  // The reason is left out when it only repeats the text.
  if (!w.udany() && !w.powod.isEmpty() && w.powod != w.tekst)
    t += QStringLiteral("; powód: ") + w.powod;
  t += QStringLiteral("; wymiany %1, wiersze %2, %3 s; przebieg %4")
           .arg(w.wymiany)
           .arg(w.wiersze)
           .arg(w.sekundy, 0, 'f', 1)
           .arg(w.katalog);
  return LiniaDziennika(PriorytetKonca(w), t);
}

Priorytet PriorytetKonca(const WpisHistorii &w) {
  if (w.udany()) return Informacja;
  // The state is compared as text, so w.stan must hold exactly what NazwaStanu gives.
  return w.stan == NazwaStanu(Stan::Zatrzymany) ? Ostrzezenie : Blad;
}

bool StrumienDziennika(int fd) {
  const QByteArray strumien = qgetenv("JOURNAL_STREAM");
  const qsizetype dwukropek = strumien.indexOf(':');
  struct stat st {};
  // The index is -1 when the variable is unset and 0 when no device precedes the colon; both mean
  // no.
  if (dwukropek <= 0 || ::fstat(fd, &st) != 0) return false;
  bool ok1 = false, ok2 = false;
  const qulonglong urzadzenie = strumien.left(dwukropek).toULongLong(&ok1);
  const qulonglong wezel = strumien.mid(dwukropek + 1).toULongLong(&ok2);
  return ok1 && ok2 && urzadzenie == st.st_dev && wezel == st.st_ino;
}
