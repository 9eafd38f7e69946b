morvidt_bench(mux_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/mux_bench.cpp USES driver sim)
