# The server link's cost to a driver: the poll before every exchange, and one report
# through the session bus and back. Run under a bus of its own:
#   dbus-run-session build/bench/serwer_bench
morvidt_bench(serwer_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/serwer_bench.cpp USES driver)

# The same exchanges while the bus is flooded with messages of other numbers:
#   dbus-run-session build/bench/serwer_flood_bench
morvidt_bench(serwer_flood_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/serwer_flood_bench.cpp USES driver sim)
