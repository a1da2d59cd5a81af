# The fast special-case engine: a closed-form clipping stage beside a block engine.
target_sources(solver PRIVATE
  src/rt_fast/dio.cpp
  src/rt_fast/fast_stage_params.cpp
  src/rt_fast/fast_stage.cpp
  src/rt_fast/rt_fast_model.cpp
  src/rt_fast/prewarp_fast_caps.cpp
  src/rt_fast/stored_board_builders.cpp
)

kuv_add_test(solver_rt_fast_tests
  SOURCES
    tests/rt_fast/dio_test.cpp
    tests/rt_fast/fast_board_store_test.cpp
    tests/rt_fast/fast_stage_params_test.cpp
    tests/rt_fast/rt_fast_model_test.cpp
    tests/rt_fast/rt_fast_reference_test.cpp
  LIBS solver kuv_allocation_counter)
# The fast board's netlist is read from the hidden store.
target_include_directories(solver_rt_fast_tests PRIVATE ${KUV_BOARD_GENERATED_DIR})
add_dependencies(solver_rt_fast_tests board-data-scrambled)

# Against ngspice transients: a test program of its own, as it runs nine ngspice processes.
kuv_add_test(solver_rt_fast_spice_tests
  SOURCES tests/rt_fast/rt_fast_spice_test.cpp
  LIBS solver)
target_include_directories(solver_rt_fast_spice_tests PRIVATE ${KUV_BOARD_GENERATED_DIR})
add_dependencies(solver_rt_fast_spice_tests board-data-scrambled)

if(KUV_BENCHMARKS)
  target_sources(solver_bench PRIVATE bench/rt_fast_bench.cpp)
  target_include_directories(solver_bench PRIVATE ${KUV_BOARD_GENERATED_DIR})
  add_dependencies(solver_bench board-data-scrambled)
endif()
