# The head office following a simulated chain on one mosquitto of this machine: 500
# shops with 10 jobs each publishing their state once a second, the fleet's model alone
# and with its window (offscreen), the state's latency from publishing to shown, and
# their CPU and memory per shop. Seconds per run from MORVIDT_BENCH_SECONDS (20).
#   build/bench/lancuch_bench
if(TARGET morvidt_nadzor_core)
  morvidt_bench(lancuch_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/lancuch_bench.cpp
                USES driver platform_savefile LIBS morvidt_nadzor_core Qt6::Widgets)
endif()
