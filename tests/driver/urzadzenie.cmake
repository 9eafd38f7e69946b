morvidt_test(urzadzenie_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/urzadzenie_test.cpp USES driver sim LABELS threads)
