# morvidt-plu as a program, against the simulated register of plu/.
if(TARGET morvidt-plu)
  morvidt_test(plu_test BUS SOURCES ${CMAKE_CURRENT_LIST_DIR}/plu_test.cpp USES driver sim LABELS threads)
  morvidt_test_paths(plu_test PROGRAMS morvidt-plu)
  target_compile_definitions(plu_test PRIVATE MORVIDT_VERSION="${PROJECT_VERSION}")
endif()
