morvidt_bench(register_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/register_bench.cpp USES driver sim)
