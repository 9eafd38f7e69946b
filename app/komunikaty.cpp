#include "app/komunikaty.h"

#include <cstdio>
#include <string>
#include <utility>

#include "editor/powody.h"

KomunikatyOkna::KomunikatyOkna() {
  poprzedni_ =
      vcl::SetMessageBoxHandler([this](const char *text, const char *caption, unsigned flags) {
        std::string pelny = text != nullptr ? text : "";
        if ((flags & vcl::MB_ICONERROR) != 0) {
          if (const std::string powod = PowodKomunikatu(pelny.c_str()); !powod.empty())
            pelny += "\n\n" + powod;
        }
        if (poprzedni_) return poprzedni_(pelny.c_str(), caption, flags);
        // No box installed (the form made without the application object): as
        // vcl::MessageBox does then.
        std::fprintf(stderr, "%s: %s\n", caption, pelny.c_str());
        return vcl::IDOK;
      });
}

KomunikatyOkna::~KomunikatyOkna() { vcl::SetMessageBoxHandler(std::move(poprzedni_)); }
