morvidt_bench(card_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/card_bench.cpp USES editor sim platform_udev LIBS morvidt_cli_core)
if(TARGET morvidt-sim)
  morvidt_test_paths(card_bench PROGRAMS morvidt-sim)
endif()
