#include "tools/supervisor/harmonogram.h"

bool TerminNadszedl(const Harmonogram &h, const QDateTime &od, const QDateTime &teraz,
                    const QDateTime &ostatni) {
  if (h.coMinut > 0 && ostatni.isValid() &&
      ostatni.secsTo(teraz) >= static_cast<qint64>(h.coMinut) * 60)
    return true;
  if (h.godziny.isEmpty() || !od.isValid() || od >= teraz) return false;
  // Days from the span's first to its last; a span of more than a few days is one start.
  QDate dzien = od.date();
  for (int n = 0; dzien <= teraz.date() && n < 8; dzien = dzien.addDays(1), ++n) {
    for (int g : h.godziny) {
      const QDateTime chwila(dzien, QTime(g / 60, g % 60));
      if (chwila > od && chwila <= teraz) return true;
    }
  }
  return false;
}
