# The server link: in one process on a private session bus (the process receives its
# own posts), and between processes: a driver on the framework, morvidt-server and the
# system's D-Bus tools.
morvidt_test(serwer_test BUS SOURCES ${CMAKE_CURRENT_LIST_DIR}/serwer_test.cpp USES driver sim LABELS threads)

add_executable(serwer_sterownik ${CMAKE_CURRENT_LIST_DIR}/serwer_sterownik.cpp)
morvidt_use(serwer_sterownik driver sim)
morvidt_test(serwer_procesy_test BUS SOURCES ${CMAKE_CURRENT_LIST_DIR}/serwer_procesy_test.cpp USES platform_win
  LABELS threads)
set(programs serwer_sterownik morvidt-server)
# The sample driver morvidt-plu under morvidt-server.
if(TARGET morvidt-plu)
  list(APPEND programs morvidt-plu)
endif()
morvidt_test_paths(serwer_procesy_test PROGRAMS ${programs})
