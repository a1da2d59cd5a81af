# Block partition, block record and construction, ports and linear reduction.
target_sources(solver PRIVATE
  src/rt_blocks/element_roles.cpp
  src/rt_blocks/reduced_form.cpp
  src/rt_blocks/factor_cache_entry.cpp
)

kuv_add_test(solver_rt_blocks_tests
  SOURCES
    tests/rt_blocks/rt_blocks_roles_test.cpp
  LIBS solver kuv_allocation_counter)
