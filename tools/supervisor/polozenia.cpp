#include "tools/supervisor/polozenia.h"

#include <json/reader.h>
#include <json/value.h>

#include <QByteArrayView>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

class Wiersze {
 public:
  explicit Wiersze(QByteArrayView t) : t_(t) {
    for (qsizetype i = 0; i < t.size(); ++i)
      if (t[i] == '\n') konce_.push_back(i);
  }

  int Wiersz(qsizetype offset) const {
    return 1 + static_cast<int>(std::lower_bound(konce_.begin(), konce_.end(), offset) -
                                konce_.begin());
  }

  // jsoncpp keeps the offset of a key's value only; in a text that reads, nothing but
  // blanks and the colon stands between the value and the key's closing quote.
  int WierszKlucza(const Json::Value &wartosc) const {
    qsizetype k = static_cast<qsizetype>(wartosc.getOffsetStart());
    while (k > 0 && t_[k - 1] != '"') --k;
    return Wiersz(k);
  }

  QHash<QString, int> Klucze(const Json::Value &obiekt) const {
    QHash<QString, int> klucze;
    for (auto it = obiekt.begin(); it != obiekt.end(); ++it)
      klucze.insert(QString::fromStdString(it.name()), WierszKlucza(*it));
    return klucze;
  }

 private:
  QByteArrayView t_;
  std::vector<qsizetype> konce_;  // offsets of the '\n's
};

}  // namespace

PolozeniaPliku OdczytaniePolozen(const QByteArray &tekst) {
  // Qt reads a file that starts with UTF-8's byte order mark (as Windows' editors save);
  // jsoncpp's own skipping of it would shift every offset, so the mark goes here.
  QByteArrayView t(tekst);
  if (t.startsWith("\xEF\xBB\xBF")) t = t.sliced(3);
  Json::CharReaderBuilder budowa;
  budowa["collectComments"] = false;
  budowa["skipBom"] = false;
  const std::unique_ptr<Json::CharReader> czytnik(budowa.newCharReader());
  Json::Value korzen;
  std::string blad;
  PolozeniaPliku p;
  if (!czytnik->parse(t.data(), t.data() + t.size(), &korzen, &blad) || !korzen.isObject())
    return p;
  const Wiersze wiersze(t);
  p.glowne = wiersze.Klucze(korzen);
  const Json::Value &zadania = korzen["zadania"];
  if (!zadania.isArray()) return p;
  for (const Json::Value &z : zadania)
    p.zadania.append(PolozenieZadania{wiersze.Wiersz(z.getOffsetStart()),
                                      z.isObject() ? wiersze.Klucze(z) : QHash<QString, int>{}});
  return p;
}
