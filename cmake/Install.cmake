# What `cmake --install` and the Debian package put on the system besides the
# programs (which morvidt_program() installs): the library, its header and
# pkg-config file, the udev rule, the menu entries of the editor and the supervisor,
# the icon and the bash completions.

set(pkg ${PROJECT_SOURCE_DIR}/packaging)

if(TARGET morvidt_lib)
  # The soname's number changes whenever a function of include/morvidt.h changes
  # its arguments or goes away; programs built against an older one then refuse
  # to start instead of calling the wrong thing.
  set_target_properties(morvidt_lib PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION 0)
  install(TARGETS morvidt_lib LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/include/morvidt.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

  # The pkg-config file names the prefix installed into, which `cmake --install
  # --prefix` may choose after configuring; so it is written at install time.
  install(CODE "
    set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
    set(libdir \"${CMAKE_INSTALL_LIBDIR}\")
    set(includedir \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(version \"${PROJECT_VERSION}\")
    configure_file(\"${pkg}/morvidt.pc.in\" \"${CMAKE_BINARY_DIR}/pkgconfig/morvidt.pc\" @ONLY)
    file(INSTALL \"${CMAKE_BINARY_DIR}/pkgconfig/morvidt.pc\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
  ")
endif()

# udev reads its rules from /usr/lib/udev/rules.d (and /etc/udev/rules.d), so the
# rule takes effect when installed under the prefix /usr, as the package does.
set(MORVIDT_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING
    "Where the udev rule is installed, relative to the prefix or absolute")
install(FILES ${PROJECT_SOURCE_DIR}/scripts/udev/60-morvidt-cpu-latency.rules
        DESTINATION ${MORVIDT_UDEV_RULES_DIR})

# pam_limits reads /etc/security/limits.d only: under the prefix /usr (the package's)
# the rule goes there, and under any other prefix (also one given at install time)
# into that prefix's etc, for the administrator to copy.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(limits_dir /etc/security/limits.d)
else()
  set(limits_dir ${CMAKE_INSTALL_SYSCONFDIR}/security/limits.d)
endif()
set(MORVIDT_LIMITS_DIR ${limits_dir} CACHE STRING
    "Where the limits rule for the group dialout is installed, relative to the prefix or absolute")
install(FILES ${PROJECT_SOURCE_DIR}/scripts/limits/10-morvidt.conf DESTINATION ${MORVIDT_LIMITS_DIR})

if(TARGET morvidt)
  install(FILES ${pkg}/morvidt.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${pkg}/morvidt.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  # Bitmaps of the icon for menus that do not draw SVG.
  find_program(RSVG_CONVERT rsvg-convert)
  if(RSVG_CONVERT)
    foreach(size IN ITEMS 48 128)
      set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/morvidt.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
        COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${pkg}/morvidt.svg
        DEPENDS ${pkg}/morvidt.svg
        VERBATIM)
      list(APPEND pngs ${png})
      install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(morvidt_icons ALL DEPENDS ${pngs})
  endif()
endif()

# The supervisor of register drivers has a menu entry of its own, with the editor's icon.
if(TARGET morvidt-nadzor)
  install(FILES ${pkg}/morvidt-nadzor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()

# Every program built in app/ and tools/ must be installed: the install test and
# the package's check expect each one, so that a program whose folder does not call
# morvidt_program() is noticed. The list goes to morvidt-programs.txt for the check.
function(morvidt_programs_in dir out)
  set(found "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      morvidt_program_name(${t} name)
      list(APPEND found ${name})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    morvidt_programs_in(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

morvidt_programs_in(${PROJECT_SOURCE_DIR}/app built_app)
morvidt_programs_in(${PROJECT_SOURCE_DIR}/tools built_tools)
get_property(declared GLOBAL PROPERTY MORVIDT_PROGRAMS)
set(MORVIDT_ALL_PROGRAMS ${declared} ${built_app} ${built_tools})
list(REMOVE_DUPLICATES MORVIDT_ALL_PROGRAMS)
foreach(p IN LISTS MORVIDT_ALL_PROGRAMS)
  if(NOT p IN_LIST declared)
    message(WARNING "${p} is built but not installed: its CMakeLists.txt should call "
                    "morvidt_program(${p} SUMMARY \"...\")")
  endif()
endforeach()
list(JOIN MORVIDT_ALL_PROGRAMS "\n" programs_text)
file(WRITE ${CMAKE_BINARY_DIR}/morvidt-programs.txt "${programs_text}\n")

# The user guide: how to use the programs, and the formats of the card file, the
# driver's files, the simulated register and multiplexer files and the byte trace.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/morvidt-nadzor.png ${PROJECT_SOURCE_DIR}/docs/morvidt-nadzor-flota.png
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# Example files (simulated registers, a driver's configuration and comment files)
# for trying the programs; copied to a working directory before use.
if(EXISTS ${PROJECT_SOURCE_DIR}/examples)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

# Bash completions, where bash-completion looks for them on demand.
foreach(program IN ITEMS morvidt-cli morvidt-nadzor morvidt-server morvidt-sim)
  if(TARGET ${program})
    install(FILES ${pkg}/completions/${program} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  endif()
endforeach()
