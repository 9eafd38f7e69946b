morvidt_bench(start_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/start_bench.cpp USES driver)
