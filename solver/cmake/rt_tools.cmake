# The block engine's tuning switches, diagnostic queries, text dumps and the engine facade.
target_sources(solver PRIVATE
  src/rt_blocks/engine_tools_switches.cpp
  src/rt_blocks/engine_tools_queries.cpp
  src/rt_blocks/engine_tools_dumps.cpp
  src/rt_blocks/engine_tools_bypass_stats.cpp
  src/rt_blocks/engine_facade.cpp
)

kuv_add_test(solver_rt_tools_tests
  SOURCES
    tests/rt_blocks/rt_tools_switches_test.cpp
    tests/rt_blocks/rt_tools_split_test.cpp
    tests/rt_blocks/rt_tools_queries_test.cpp
    tests/rt_blocks/rt_tools_dumps_test.cpp
    tests/rt_blocks/rt_tools_bypass_test.cpp
    tests/rt_blocks/rt_tools_facade_test.cpp
  LIBS solver kuv_allocation_counter)
