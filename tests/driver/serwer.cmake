# The server link: in one process on a private session bus (the process receives its
# own posts), and as two processes with morvidt-server.
morvidt_test(serwer_test BUS SOURCES ${CMAKE_CURRENT_LIST_DIR}/serwer_test.cpp USES driver LABELS threads)
