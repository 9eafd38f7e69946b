# The register command exchange and its byte layer, against the simulated register.
morvidt_test(wymiana_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/wymiana_test.cpp USES driver sim LABELS threads)
target_compile_definitions(wymiana_test PRIVATE MORVIDT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# The register served by morvidt-sim over RFC 2217.
if(TARGET morvidt-sim)
  morvidt_test(wymiana_net_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/wymiana_net_test.cpp USES driver LABELS threads)
  add_dependencies(wymiana_net_test morvidt-sim)
  target_compile_definitions(wymiana_net_test PRIVATE MORVIDT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MORVIDT_SIM_PATH="$<TARGET_FILE:morvidt-sim>")
endif()

# Two driver processes sharing one line.
add_executable(lacze_proces ${CMAKE_CURRENT_LIST_DIR}/lacze_proces.cpp)
morvidt_use(lacze_proces driver)
add_dependencies(wymiana_test lacze_proces)
target_compile_definitions(wymiana_test PRIVATE LACZE_PROCES="$<TARGET_FILE:lacze_proces>")
