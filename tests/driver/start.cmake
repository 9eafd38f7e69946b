# Driver start-up and the exit report: runs in a temporary directory, checked by the
# report they leave; the runs that reach a register use the simulated one.
morvidt_test(driver_start_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/start_test.cpp ${CMAKE_CURRENT_LIST_DIR}/raport_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/nazwy_test.cpp
  USES driver sim LABELS threads)
