/*
 * Builds the longer explanation that goes with a failure message: what probably happened and what
 * the user can do, in Windows-1250. PowodKomunikatu recognises the message by its text, first
 * among the fixed save messages and then as the text of the current KodBledu. Where the port
 * matters, the advice is headed by OpisPortuCzytnika, and a port that failed to open is explained
 * by PowodOtwarcia; both draw on the record from portmap::LastOpening. The explanation therefore
 * has to be asked for before another command changes KodBledu or opens a port.
 */
#include "editor/powody.h"

#include <unistd.h>

#include <climits>
#include <cstring>

#include "editor/komunikaty.h"
#include "editor/plikdanych.h"
#include "editor/stan.h"
#include "editor/zapis.h"
#include "platform/text/cp1250.h"
#include "platform/trace/portopening.h"
#include "serial/comm.h"
#include "support/kodywyniku.h"

namespace {

// Texts from outside (a path, a port-map value, a program's name) are UTF-8; the box
// takes Windows-1250.
std::string Z(const std::string &utf8) { return cp1250::FromUtf8(utf8); }
// The sentences below are written in UTF-8 and turned into Windows-1250 once.
std::string T(const char *utf8) { return cp1250::FromUtf8(utf8); }

std::string ListaProgramow(const std::vector<std::string> &programy) {
  std::string lista;
  // The separator goes before every name but the first, so one program stands alone and two read
  // "a, b".
  for (size_t i = 0; i < programy.size(); ++i) lista += (i ? ", " : "") + programy[i];
  return lista;
}

// Why the port did not open, and what to do about it.
std::string PowodOtwarcia(const portmap::Opening &o) {
  using portmap::Problem;
  // The technical reason goes in brackets on a line of its own, and an empty one adds nothing, not
  // even the line break. Only the branches whose advice is general append it.
  const std::string szczegoly = o.reason.empty() ? "" : T("\n(Szczegóły: ") + Z(o.reason) + ")";
  switch (o.problem) {
    // The opening itself succeeded here, so the cause comes from the serial layer's last error and
    // not from the opening record.
    case Problem::None:
      return T("Port otwarto, ale nie udało się go ustawić dla czytnika: ") + LastErrorText() +
             T(" (błąd ") + std::to_string(LastErrorCode()) + ").\n" +
             T("Sprawdź, czy to urządzenie jest portem szeregowym czytnika.");
    case Problem::NoDevice:
      return T("Nie ma takiego urządzenia.\nSprawdź, czy czytnik jest podłączony i włączony "
               "oraz czy numer portu wskazuje jego urządzenie.");
    case Problem::Permission:
      // The empty group has to be ruled out first, because both answers below name the group and
      // the last one puts it into a command to type. Group membership takes effect at login, hence
      // the separate answer for a user who has already been added.
      if (o.group.empty())
        return T("Brak uprawnień do urządzenia.\nPoproś administratora o dostęp do niego.") +
               szczegoly;
      if (o.relogin)
        return T("Brak uprawnień do urządzenia: użytkownik ") + Z(o.user) +
               T(" został dodany do grupy ") + Z(o.group) +
               T(", ale zacznie to działać dopiero po ponownym zalogowaniu.\n") +
               T("Wyloguj się i zaloguj ponownie.");
      return T("Brak uprawnień do urządzenia: mogą go używać tylko członkowie grupy ") +
             Z(o.group) + ".\n" +
             T("Dodaj użytkownika do tej grupy poleceniem 'sudo usermod -aG ") + Z(o.group) + " " +
             Z(o.user) + T("', a potem wyloguj się i zaloguj ponownie.");
    case Problem::Busy:
      // From the most to the least specific: programs known by name, then this program itself,
      // then an unknown holder. When names are known, heldBySelf is not looked at.
      if (!o.holders.empty())
        return T("Urządzenie jest zajęte: używa go ") + Z(ListaProgramow(o.holders)) + ".\n" +
               T("Zamknij ten program i powtórz polecenie.");
      if (o.heldBySelf) return T("Urządzenie jest już otwarte w tym programie.");
      return T("Urządzenie jest zajęte przez inny program.\nZamknij go i powtórz polecenie.") +
             szczegoly;
    case Problem::Refused:
      return T("Serwer portu sieciowego odmówił połączenia.\nSprawdź, czy serwer działa "
               "i czy nie obsługuje już innego programu.") +
             szczegoly;
    case Problem::NoAnswer:
      return T("Serwer portu sieciowego nie odpowiada.\n"
               "Sprawdź adres serwera i połączenie sieciowe.") +
             szczegoly;
    case Problem::BadValue:
      // An empty value means that the map file has a faulty line, so there is no value to
      // criticise; otherwise the value was read and its form is wrong.
      if (o.value.empty())
        return T("Błędny wiersz w pliku mapy portów: dopóki nie zostanie poprawiony, żaden port "
                 "z tego pliku nie działa.\nPopraw go albo wybierz urządzenie ponownie.") +
               szczegoly;
      return T("Niepoprawna wartość portu: to może być ścieżka urządzenia, "
               "sim:URZĄDZENIE[:ARGUMENT] albo rfc2217://HOST:PORT.") +
             szczegoly;
    case Problem::NotSerial:
      return T("To nie jest port szeregowy.\nWskaż urządzenie czytnika.") + szczegoly;
    // Leaves the switch for the general sentence below. With no default label, a compiler that
    // checks enum switches can report a Problem value added later without a case.
    case Problem::Other: break;
  }
  return T("Nie można otworzyć portu.") + szczegoly;
}

// Where the port's value came from, as the opening record has it.
std::string SkadWartosc(const portmap::Opening &o) {
  const std::string wiersz = o.origin.line ? T(", wiersz ") + std::to_string(o.origin.line) : "";
  switch (o.origin.source) {
    case portmap::Source::Variable: return T("zmienna ") + o.variable;
    case portmap::Source::UserFile: return T("plik użytkownika ") + Z(o.origin.file) + wiersz;
    case portmap::Source::SystemFile: return T("plik administratora ") + Z(o.origin.file) + wiersz;
    case portmap::Source::Default: break;
  }
  // Nothing set the port, so the text names the variable that could have set it.
  return T("domyślnie: nie wskazuje go ani zmienna ") + o.variable + T(", ani plik mapy portów");
}

std::string KatalogRoboczy() {
  char katalog[PATH_MAX];
  // After a failed getcwd the buffer's contents are undefined, so an empty string is returned in
  // its place.
  if (getcwd(katalog, sizeof katalog) == nullptr) return {};
  return katalog;
}

}  // namespace

std::string OpisPortuCzytnika() {
  const portmap::Opening o = portmap::LastOpening();
  if (o.port == 0 && o.value.empty()) return {};
  // Port number 0 with a value means a device given without a port number; its origin is then left
  // out as well.
  std::string opis = o.port != 0 ? "Port " + std::to_string(o.port) : T("Urządzenie");
  if (!o.value.empty()) opis += ": " + Z(o.value);
  if (o.port != 0) opis += " (" + SkadWartosc(o) + ")";
  opis += ".";
  // A second line appears only if the device differs from the configured value. The raw strings
  // are compared, before either is converted to Windows-1250.
  if (!o.device.empty() && o.device != o.value) opis += T("\nUrządzenie: ") + Z(o.device) + ".";
  return opis;
}

// An empty result means there is nothing to add to the message.
std::string PowodKomunikatu(const char *tekst) {
  const std::string port = OpisPortuCzytnika();
  // Without a port description the sentence stands alone, with no blank first line.
  const auto zPortem = [&](const std::string &co) { return port.empty() ? co : port + "\n" + co; };
  // The fixed messages are tested before the comparison with OpisBledu, which returns empty for a
  // text that is not the one of KodBledu. strcmp compares contents, so the caller need not pass
  // the same pointer.
  if (std::strcmp(tekst, KomunikatUtratyCzytnikaPodczasZapisu) == 0)
    return zPortem(
        T("Urządzenie czytnika zniknęło w trakcie zapisu: odłączono je, wyłączono albo przerwano "
          "połączenie z serwerem portu sieciowego.\n") +
        T("Podłącz czytnik ponownie i zapisz kartę jeszcze raz."));
  if (std::strcmp(tekst, KomunikatWeryfikacjiNumeruSieci) == 0 ||
      std::strcmp(tekst, KomunikatWeryfikacjiRekordu) == 0)
    return T("Karta odczytana po zapisie różni się od danych: karta może być uszkodzona "
             "albo poruszyła się w czytniku.\n"
             "Zapisz ją jeszcze raz; jeśli błąd się powtórzy, użyj innej karty.");
  // The data file's name is relative, so the working directory is put before it to show the user
  // where the file was to go.
  if (std::strcmp(tekst, KomunikatZapisuDoPliku) == 0)
    return T("Nie udało się zapisać pliku ") + Z(KatalogRoboczy() + "/" + NazwaPlikuDanych) +
           ".\n" + T("Sprawdź, czy katalog można zapisywać i czy na dysku jest miejsce.");
  // A field check, or the success message: nothing to add.
  if (std::strcmp(tekst, OpisBledu(KodBledu)) != 0) return {};

  // From here the message is known to be the text of KodBledu, so the number can choose the
  // advice; it must already be converted by PrzeliczenieKoduCzytnika.
  switch (KodBledu) {
    // This number says only that the port could not be made ready; the opening record tells which
    // of the many causes it was.
    case Wynik::NiezainicjowanyPortCzytnika: {
      const portmap::Opening o = portmap::LastOpening();
      if (o.port == 0 && o.value.empty()) return {};  // no port opened yet
      return zPortem(PowodOtwarcia(o));
    }
    // PrzeliczenieKoduCzytnika sets this number in place of a time-out or similar link failure
    // when the device has gone, so the advice is to reconnect, not to check the power and cable.
    case Wynik::UtraconyCzytnik:
      return zPortem(T("Urządzenie czytnika zniknęło w trakcie polecenia: odłączono je, "
                       "wyłączono albo przerwano połączenie z serwerem portu sieciowego.\n") +
                     T("Podłącz czytnik ponownie i powtórz polecenie."));
    case Wynik::CzytnikNiepodlaczony:
      return zPortem(T("Na tym porcie nie odpowiada żaden czytnik.\nSprawdź, czy czytnik "
                       "jest podłączony do tego portu i włączony, albo wybierz inny numer portu."));
    case Wynik::TimeoutNadawaniaCzytnika:
    case Wynik::TimeoutOdbieraniaCzytnika:
      return zPortem(T("Czytnik przestał odpowiadać w trakcie polecenia.\n"
                       "Sprawdź zasilanie i kabel czytnika, a potem powtórz polecenie."));
    // A NAK is an answer, so the reader is on the right port and the port description is left out;
    // the card results below omit it too.
    case Wynik::NakCzytnikaRozkaz:
    case Wynik::NakCzytnikaAdres:
    case Wynik::NakCzytnikaDane:
      return T("Czytnik odrzucił polecenie.\nWyjmij kartę, włóż ją ponownie i powtórz polecenie.");
    case Wynik::NiepoprawnaOdpowiedzCzytnika:
      return zPortem(T(
          "Urządzenie na tym porcie odpowiada inaczej niż czytnik kart albo linia jest zakłócona.\n"
          "Sprawdź, czy wybrano port czytnika."));
    case Wynik::BrakKarty: return T("Włóż kartę do czytnika i powtórz polecenie.");
    case Wynik::NiewlasciwyTypKarty:
    case Wynik::NiewlasciwyTypKarty2: return T("Włóż do czytnika kartę rabatową WIRGA.");
    case Wynik::DostepDoKartyZablokowany:
      return T("Tej karty nie można odczytać ani zapisać.\nUżyj innej karty.");
    // The remaining numbers, such as the data file errors, have no explanation here, and their
    // message stands by itself.
    default: return {};
  }
}
