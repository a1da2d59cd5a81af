# State-space probes of a block engine: finite-difference measurement and the front/back probe.
target_sources(solver PRIVATE
  src/rt_blocks/engine_probe.cpp
  src/rt_blocks/engine_probe_front_back.cpp
)

kuv_add_test(solver_rt_probe_tests
  SOURCES
    tests/rt_blocks/rt_probe_states_test.cpp
    tests/rt_blocks/rt_probe_lure_test.cpp
  LIBS solver kuv_allocation_counter)
