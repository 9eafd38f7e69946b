# morvidt-plu as a program, against the simulated register of plu/.
if(TARGET morvidt-plu)
  morvidt_test(plu_test BUS SOURCES ${CMAKE_CURRENT_LIST_DIR}/plu_test.cpp USES driver sim LABELS threads)
  add_dependencies(plu_test morvidt-plu)
  target_compile_definitions(plu_test PRIVATE MORVIDT_PLU="$<TARGET_FILE:morvidt-plu>"
                                              MORVIDT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                              MORVIDT_VERSION="${PROJECT_VERSION}")
endif()
