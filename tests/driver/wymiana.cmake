# The register command exchange and its byte layer, against the simulated register.
morvidt_test(wymiana_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/wymiana_test.cpp USES driver sim LABELS threads)

# The register served by morvidt-sim over RFC 2217.
if(TARGET morvidt-sim)
  morvidt_test(wymiana_net_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/wymiana_net_test.cpp USES driver LABELS threads)
  morvidt_test_paths(wymiana_net_test PROGRAMS morvidt-sim)
endif()

# Two driver processes sharing one line.
add_executable(lacze_proces ${CMAKE_CURRENT_LIST_DIR}/lacze_proces.cpp)
morvidt_use(lacze_proces driver)
morvidt_test_paths(wymiana_test PROGRAMS lacze_proces)
