# Device models, MNA evaluation and noise sources.
target_sources(solver PRIVATE
  src/mna/fast_ln_table.cpp
  src/mna/wright_omega.cpp
  src/mna/limiting.cpp
  src/mna/fast_path.cpp
  src/mna/device_laws.cpp
  src/mna/mna_system.cpp
  src/mna/noise_sources.cpp
)

kuv_add_test(solver_mna_tests
  SOURCES
    tests/mna/device_jacobian_test.cpp
    tests/mna/device_edges_test.cpp
    tests/mna/device_reference_test.cpp
    tests/mna/numeric_test.cpp
    tests/mna/wright_omega_test.cpp
    tests/mna/mna_eval_test.cpp
    tests/mna/noise_sources_test.cpp
    tests/mna/allocation_test.cpp
    tests/mna/fast_path_test.cpp
  LIBS solver kuv_allocation_counter)

if(KUV_BENCHMARKS)
  target_sources(solver_bench PRIVATE bench/mna_bench.cpp)
endif()
