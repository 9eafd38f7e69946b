# Subsystems are object libraries. morvidt_use() links a target with a subsystem and
# everything below it, so tests, tools and libmorvidt.so all get the same objects.

include(GNUInstallDirs)
set(MORVIDT_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# Manual pages are made by running each program with --help, which a sanitizer build
# would only slow down, and which needs python3 (cmake/help2roff.py).
find_program(PYTHON3 python3)
if(PYTHON3 AND MORVIDT_SANITIZE STREQUAL "" AND NOT CMAKE_CROSSCOMPILING)
  set(man_default ON)
else()
  set(man_default OFF)
endif()
option(MORVIDT_MAN "Make the programs' manual pages from their --help" ${man_default})

# An installed program finds libmorvidt.so in ../lib beside it when the library goes
# where the dynamic linker does not look by itself (/usr/local, /opt/..., a test
# prefix); in the system's own library directory no run path is recorded.
if(NOT "${CMAKE_INSTALL_FULL_LIBDIR}" IN_LIST CMAKE_C_IMPLICIT_LINK_DIRECTORIES)
  set(CMAKE_INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()

function(morvidt_subsystem name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LIBS" ${ARGN})
  if(A_SOURCES)
    add_library(morvidt_${name} OBJECT ${A_SOURCES})
    set(scope PUBLIC)
  else()
    # A folder with no sources yet still takes its place in the layering.
    add_library(morvidt_${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_link_libraries(morvidt_${name} ${scope} ${A_LIBS} Threads::Threads)
  set(closure ${name})
  foreach(dep IN LISTS A_DEPS)
    get_property(sub GLOBAL PROPERTY MORVIDT_CLOSURE_${dep})
    if(NOT sub)
      message(FATAL_ERROR "subsystem ${name} needs ${dep}, which is not defined before it")
    endif()
    list(APPEND closure ${sub})
    # Usage requirements only: objects reach a program through morvidt_use().
    target_link_libraries(morvidt_${name} ${scope} morvidt_${dep})
  endforeach()
  list(REMOVE_DUPLICATES closure)
  set_property(GLOBAL PROPERTY MORVIDT_CLOSURE_${name} ${closure})
  set_property(GLOBAL APPEND PROPERTY MORVIDT_SUBSYSTEMS ${name})
endfunction()

function(morvidt_use target)
  set(all "")
  foreach(s IN LISTS ARGN)
    get_property(sub GLOBAL PROPERTY MORVIDT_CLOSURE_${s})
    if(NOT sub)
      message(FATAL_ERROR "${target} uses unknown subsystem ${s}")
    endif()
    list(APPEND all ${sub})
  endforeach()
  list(REMOVE_DUPLICATES all)
  foreach(s IN LISTS all)
    target_link_libraries(${target} PRIVATE morvidt_${s})
  endforeach()
endfunction()

# morvidt_test(name SOURCES ... USES subsystems... [LIBS ...] [QT] [BUS] [LABELS ...])
# A GoogleTest program; QT tests run on the offscreen platform and are skipped in
# builds without Qt. BUS tests run each case on a D-Bus session bus of its own
# (dbus-run-session), never on the desktop's. LABELS threads marks a program whose
# cases run threads, sockets or child processes or wait on the clock: the ones a busy
# machine can upset, which scripts/flake-hunt.sh repeats; single-thread marks one
# with none of these, which ThreadSanitizer has nothing to look at in.
function(morvidt_test name)
  cmake_parse_arguments(A "QT;BUS" "" "SOURCES;USES;LIBS;LABELS;ENV" ${ARGN})
  if(A_QT AND NOT MORVIDT_QT)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  morvidt_use(${name} ${A_USES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock morvidt_testcommon ${A_LIBS})
  if(NOT A_SOURCES MATCHES "main\\.cpp")
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  # No test reads the machine's or the user's port map: a test that wants one makes it
  # under a directory of its own and points these there.
  set(env "QT_QPA_PLATFORM=offscreen" "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/tests/no-config"
      "MORVIDT_SYSCONFDIR=${CMAKE_BINARY_DIR}/tests/no-sysconf" ${A_ENV})
  if(A_BUS)
    find_program(MORVIDT_DBUS_RUN_SESSION dbus-run-session REQUIRED)
    # gtest_discover_tests runs the listing and every case through this prefix.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${MORVIDT_DBUS_RUN_SESSION})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "${env}" LABELS "${A_LABELS}")
endfunction()

# The file name of a program target.
function(morvidt_program_name target out)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# morvidt_program(target SUMMARY "what it does, in a few words")
# Installs a program into bin/ and gives it a manual page made from its --help (and
# from packaging/man/NAME.sections, the sections --help does not hold, when there is
# one), so that every program of the package is installed and documented alike.
# The names of the programs so declared are listed in the global property
# MORVIDT_PROGRAMS.
function(morvidt_program target)
  cmake_parse_arguments(A "" "SUMMARY" "" ${ARGN})
  if(NOT A_SUMMARY)
    message(FATAL_ERROR "morvidt_program(${target}) needs a SUMMARY for its manual page")
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  morvidt_program_name(${target} name)
  set_property(GLOBAL APPEND PROPERTY MORVIDT_PROGRAMS ${name})
  if(NOT MORVIDT_MAN)
    return()
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${name}.1.gz)
  set(man ${PROJECT_SOURCE_DIR}/packaging/man)
  set(sections "")
  if(EXISTS ${man}/${name}.sections)
    list(APPEND sections ${man}/${name}.sections)
  endif()
  list(APPEND sections ${man}/common.sections)
  add_custom_command(OUTPUT ${page}
    COMMAND sh ${MORVIDT_CMAKE_DIR}/manpage.sh $<TARGET_FILE:${target}> ${PROJECT_VERSION}
            "${A_SUMMARY}" ${page} ${sections}
    DEPENDS ${target} ${MORVIDT_CMAKE_DIR}/manpage.sh ${MORVIDT_CMAKE_DIR}/help2roff.py ${sections}
    COMMENT "Manual page of ${name}"
    VERBATIM)
  add_custom_target(${target}_man ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# Writes the rules of the layering test (CheckLayers.cmake): each subsystem, its folder
# (an underscore is a folder's slash: platform_win lives in platform/win) and the
# subsystems its DEPS reach.
function(morvidt_write_layers file)
  get_property(all GLOBAL PROPERTY MORVIDT_SUBSYSTEMS)
  set(text "")
  foreach(s IN LISTS all)
    get_property(closure GLOBAL PROPERTY MORVIDT_CLOSURE_${s})
    list(REMOVE_ITEM closure ${s})
    string(REPLACE ";" "," closure "${closure}")
    string(REPLACE "_" "/" folder ${s})
    string(APPEND text "${s}|${folder}|${closure}\n")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()
