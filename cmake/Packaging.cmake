# The Debian package: `cpack -G DEB` in a build configured with the prefix /usr
# (scripts/package.sh does both). One package holds the programs, the library with
# its header and pkg-config file, the udev rule and the menu entry: a shop installs
# one thing, and the drivers built on the library find it there.

set(MORVIDT_DEB_MAINTAINER "morvidt maintainers <morvidt@example.org>" CACHE STRING
    "The Maintainer field of the Debian package")

# What Debian wants beside every package's documentation: the copyright file and the
# package's changelog, compressed. Installed only with the prefix /usr, which is the
# package's (a build installed elsewhere is no Debian package).
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(changelog ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
  add_custom_command(OUTPUT ${changelog}
    COMMAND sh -c "gzip -9n <\"$1\" >\"$2\"" sh ${PROJECT_SOURCE_DIR}/packaging/deb/changelog ${changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/deb/changelog
    VERBATIM)
  add_custom_target(morvidt_changelog ALL DEPENDS ${changelog})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/deb/copyright ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvidt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "WIRGA discount card editor for cash-register systems")
set(CPACK_PACKAGE_DESCRIPTION
"morvidt reads, edits, writes and verifies WIRGA discount cards: memory cards
that hold sixteen discount records of 13 digits and a network number. The card
sits in a card reader on a serial port (or behind a network serial server,
RFC 2217). The window checks every field, writes the card, reads it back to
verify it and keeps the last verified card in morvidt.txt in the working
directory.

morvidt-cli does the same card commands from a terminal or a script, and
morvidt-sim serves a simulated card reader or cash register for trying the
programs without hardware. morvidt-plu, a register driver, dumps a cash
register's article table into a text file; morvidt-server watches such drivers
and commands them over the D-Bus session bus, and morvidt-nadzor, a window in
Polish (or a headless run for cron), starts the drivers of its jobs, shows their
progress, suspends, resumes or breaks them and keeps the history of their runs.

The package also holds libmorvidt, the support library, card reader link and
register driver framework of the system, with its header and pkg-config file,
a udev rule that lets the group dialout keep the CPUs responsive while a card
is read, and a limits rule that gives the port threads of the group dialout's
members the scheduling they ask for (from their next login).")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MORVIDT_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Run-time dependencies are what dpkg-shlibdeps finds the programs and the library
# linked with (Qt 6 Widgets, libsystemd, the C and C++ libraries), at the versions
# of the packages they were built against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Both windows load Qt's Polish translations of its own texts (standard buttons, the
# menus of text fields), which no library brings with it; dpkg-shlibdeps' list follows.
if(MORVIDT_QT)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n (>= ${Qt6_VERSION_MAJOR}.${Qt6_VERSION_MINOR})")
endif()
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Drivers report to their server over the user's session bus; without one they run
# unsupervised, and the editor never needs it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "default-dbus-session-bus | dbus-session-bus")
# The chain's broker and its command-line clients: often on another machine, so not needed.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mosquitto, mosquitto-clients")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/deb/postinst ${PROJECT_SOURCE_DIR}/packaging/deb/postrm
    ${PROJECT_SOURCE_DIR}/packaging/deb/triggers ${PROJECT_SOURCE_DIR}/packaging/deb/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_CONTACT "${MORVIDT_DEB_MAINTAINER}")
include(CPack)
