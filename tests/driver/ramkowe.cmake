# The framed multiplexer link. ramkowe_link_test: the link's own source against the
# simulated multiplexer, with the test standing in for the byte layer and the
# framework's state (so it links the link alone, not the driver subsystem).
morvidt_test(ramkowe_link_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ramkowe_link_test.cpp ${PROJECT_SOURCE_DIR}/driver/ramkowe.cpp
  USES support sim)

# The exchange in framed mode end to end: byte layer, port map, simulated multiplexer.
morvidt_test(ramkowe_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ramkowe_test.cpp USES driver sim LABELS threads)
morvidt_test_paths(ramkowe_test)

# The multiplexer served by morvidt-sim over RFC 2217, and pyserial against it.
if(TARGET morvidt-sim)
  morvidt_test(ramkowe_net_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ramkowe_net_test.cpp USES driver LABELS threads)
  morvidt_test_paths(ramkowe_net_test PROGRAMS morvidt-sim)
endif()
