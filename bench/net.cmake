morvidt_bench(net_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_bench.cpp USES reader)
if(TARGET morvidt-sim)
  morvidt_test_paths(net_bench PROGRAMS morvidt-sim)
endif()
