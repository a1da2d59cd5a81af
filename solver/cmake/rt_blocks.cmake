# Block partition, block record and construction, ports and linear reduction.
target_sources(solver PRIVATE
  src/rt_blocks/element_roles.cpp
  src/rt_blocks/reduced_form.cpp
  src/rt_blocks/factor_cache_entry.cpp
  src/rt_blocks/partition.cpp
  src/rt_blocks/simplify_block.cpp
  src/rt_blocks/block_build.cpp
  src/rt_blocks/block_plan.cpp
  src/rt_blocks/block_companions.cpp
  src/rt_blocks/block_cache.cpp
  src/rt_blocks/block_reduce.cpp
)

kuv_add_test(solver_rt_blocks_tests
  SOURCES
    tests/rt_blocks/rt_blocks_roles_test.cpp
    tests/rt_blocks/rt_blocks_partition_test.cpp
    tests/rt_blocks/rt_blocks_plan_test.cpp
    tests/rt_blocks/rt_blocks_simplify_test.cpp
    tests/rt_blocks/rt_blocks_build_test.cpp
    tests/rt_blocks/rt_blocks_cache_test.cpp
    tests/rt_blocks/rt_blocks_reduce_test.cpp
    tests/rt_blocks/rt_blocks_board_test.cpp
  LIBS solver kuv_allocation_counter)

if(KUV_BENCHMARKS)
  target_sources(solver_bench PRIVATE bench/rt_blocks_bench.cpp)
endif()
