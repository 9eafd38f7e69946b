morvidt_bench(liczby_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/liczby_bench.cpp USES support)
