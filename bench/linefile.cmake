morvidt_bench(linefile_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/linefile_bench.cpp USES support)
