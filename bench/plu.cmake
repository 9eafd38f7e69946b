if(TARGET morvidt_plu_core)
  morvidt_bench(plu_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/plu_bench.cpp USES driver sim LIBS morvidt_plu_core)
endif()
