#include "driver/serwer.h"

uint32_t NumerKomunikatuUstawien = 0;
uint32_t IdSterownikaUstawien = 0;
bool SladWlaczony = false;
bool StartWstrzymany = false;
uint32_t InterwalLicznika = 0;
uint32_t InterwalLinii = 0;
uint32_t InterwalLiniiWyjscia = 0;

uint32_t IdKomunikatu = 0;
uint32_t IdSterownika = 0;
bool Wstrzymany = false;
uint32_t LicznikLinii = 0;
uint32_t LicznikLiniiWyjscia = 0;

// Placeholders until the server link lands: there is no server.
void ObslugaSerwera() {}
void RaportPoWymianie() {}
void ZgloszenieDostepnosci() {}

void ZerowanieStanuSerwera() {
  NumerKomunikatuUstawien = IdSterownikaUstawien = 0;
  SladWlaczony = StartWstrzymany = false;
  InterwalLicznika = InterwalLinii = InterwalLiniiWyjscia = 0;
  IdKomunikatu = IdSterownika = 0;
  Wstrzymany = false;
  LicznikLinii = LicznikLiniiWyjscia = 0;
}
