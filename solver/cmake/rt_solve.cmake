# Block Newton solve with its factor cache, and the block step.
target_sources(solver PRIVATE
  src/rt_blocks/region_key.cpp
  src/rt_blocks/device_checks.cpp
  src/rt_blocks/block_newton.cpp
  src/rt_blocks/block_step.cpp
)

kuv_add_test(solver_rt_solve_tests
  SOURCES
    tests/rt_blocks/rt_solve_device_checks_test.cpp
    tests/rt_blocks/rt_solve_newton_test.cpp
    tests/rt_blocks/rt_solve_step_test.cpp
    tests/rt_blocks/rt_solve_allocation_test.cpp
  LIBS solver kuv_allocation_counter)

if(KUV_BENCHMARKS)
  target_sources(solver_bench PRIVATE bench/rt_solve_bench.cpp)
endif()
