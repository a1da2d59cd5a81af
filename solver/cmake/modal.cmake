# Real eigen-decomposition and the modal model built on it.
target_sources(solver PRIVATE
  src/modal/balance.cpp
  src/modal/hessenberg.cpp
  src/modal/schur_qr.cpp
  src/modal/schur_vectors.cpp
  src/modal/eigen_decompose.cpp
  src/modal/invert_matrix.cpp
  src/modal/modal_model_build.cpp
  src/modal/modal_verify.cpp
  src/modal/modal_state.cpp
  src/modal/modal_run_form.cpp
)

# Eigen is an independent reference for the tests only.
find_package(Eigen3 REQUIRED NO_MODULE)
kuv_add_test(solver_modal_tests
  SOURCES
    tests/modal/eigen_decompose_test.cpp
    tests/modal/eigen_random_test.cpp
    tests/modal/invert_matrix_test.cpp
    tests/modal/modal_model_test.cpp
    tests/modal/modal_response_test.cpp
    tests/modal/modal_state_test.cpp
    tests/modal/parallel_capacitor_test.cpp
    tests/modal/modal_run_form_test.cpp
  LIBS solver Eigen3::Eigen kuv_allocation_counter)

if(KUV_BENCHMARKS)
  target_sources(solver_bench PRIVATE bench/modal_bench.cpp)
  target_include_directories(solver_bench PRIVATE tests/modal)
endif()

# Unoptimised Eigen is slow enough to dominate a sanitizer run; the reference
# computations are optimised even in Debug builds (the sanitizers stay on).
set_source_files_properties(tests/modal/eigen_random_test.cpp tests/modal/modal_response_test.cpp tests/modal/parallel_capacitor_test.cpp PROPERTIES COMPILE_OPTIONS "$<$<CONFIG:Debug>:-O2>")
