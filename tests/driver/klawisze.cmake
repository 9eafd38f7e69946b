morvidt_test(klawisze_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/klawisze_test.cpp USES driver sim LABELS threads)
