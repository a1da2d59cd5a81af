# The fast special-case engine: a closed-form clipping stage beside a block engine.
target_sources(solver PRIVATE
  src/rt_fast/dio.cpp
  src/rt_fast/fast_stage_params.cpp
  src/rt_fast/fast_stage.cpp
  src/rt_fast/rt_fast_model.cpp
  src/rt_fast/prewarp_fast_caps.cpp
)

kuv_add_test(solver_rt_fast_tests
  SOURCES
    tests/rt_fast/dio_test.cpp
    tests/rt_fast/fast_stage_params_test.cpp
    tests/rt_fast/rt_fast_model_test.cpp
    tests/rt_fast/rt_fast_reference_test.cpp
  LIBS solver kuv_allocation_counter)
target_compile_definitions(solver_rt_fast_tests PRIVATE
  KUV_RT_FAST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/rt_fast/data")

# Against ngspice transients: a test program of its own, as it runs nine ngspice processes.
kuv_add_test(solver_rt_fast_spice_tests
  SOURCES tests/rt_fast/rt_fast_spice_test.cpp
  LIBS solver)
target_compile_definitions(solver_rt_fast_spice_tests PRIVATE
  KUV_RT_FAST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/rt_fast/data")

if(KUV_BENCHMARKS)
  target_sources(solver_bench PRIVATE bench/rt_fast_bench.cpp)
  target_compile_definitions(solver_bench PRIVATE
    KUV_RT_FAST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/rt_fast/data")
endif()
