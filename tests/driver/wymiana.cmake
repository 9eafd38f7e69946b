# The register command exchange and its byte layer, against the simulated register.
morvidt_test(wymiana_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/wymiana_test.cpp USES driver sim LABELS threads)
target_compile_definitions(wymiana_test PRIVATE MORVIDT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
