morvidt_bench(trace_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/trace_bench.cpp USES editor sim)
