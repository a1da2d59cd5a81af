# The block engine: build, per-sample stepping, rebuild in place and linearisation.
target_sources(solver PRIVATE
  src/rt_blocks/engine_build.cpp
  src/rt_blocks/engine_step.cpp
  src/rt_blocks/block_refresh.cpp
  src/rt_blocks/engine_update.cpp
  src/rt_blocks/pot_restamp.cpp
  src/rt_blocks/engine_linearize.cpp
)

kuv_add_test(solver_engine_tests
  SOURCES
    tests/rt_blocks/engine_build_test.cpp
    tests/rt_blocks/engine_step_test.cpp
    tests/rt_blocks/engine_update_test.cpp
    tests/rt_blocks/engine_linearize_test.cpp
    tests/rt_blocks/engine_board_test.cpp
    tests/rt_blocks/pot_restamp_test.cpp
  LIBS solver kuv_allocation_counter)

if(KUV_BENCHMARKS)
  target_sources(solver_bench PRIVATE bench/rt_engine_bench.cpp)
endif()
