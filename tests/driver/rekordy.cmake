morvidt_test(rekordy_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/rekordy_test.cpp USES driver sim LABELS threads)
