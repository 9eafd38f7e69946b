morvidt_test(postep_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/postep_test.cpp USES driver)
