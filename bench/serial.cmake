morvidt_bench(serial_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_bench.cpp USES serial sim)
