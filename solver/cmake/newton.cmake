# Fixed-plan sparse LU, Newton solvers and the DC start.
target_sources(solver PRIVATE
  src/mna/contract.cpp
  src/mna/nr_error.cpp
  src/mna/dense_lu.cpp
  src/mna/fixed_lu_plan.cpp
  src/mna/fixed_lu_solve.cpp
  src/mna/fixed_lu_kernel_source.cpp
  src/mna/kernel_registry.cpp
  src/mna/newton_workspace.cpp
  src/mna/newton_diagnostics.cpp
  src/mna/newton.cpp
  src/mna/residual_at.cpp
  src/lib/gain_ladder.cpp
  src/lib/dc_operating_point.cpp
  src/lib/dc_start_transient.cpp
  src/board/descriptor_sets.cpp
  src/mna/newton_retry.cpp
  src/lib/operating_point.cpp
  src/lib/transient_start_step.cpp
)

find_package(Eigen3 REQUIRED NO_MODULE)

kuv_add_test(solver_newton_tests
  SOURCES
    tests/newton/dense_lu_test.cpp
    tests/newton/fixed_lu_test.cpp
    tests/newton/fixed_lu_random_test.cpp
    tests/newton/newton_test.cpp
    tests/newton/dc_operating_point_test.cpp
    tests/newton/dc_start_transient_test.cpp
    tests/newton/ngspice_reference_test.cpp
    tests/newton/dc_diagnostics_test.cpp
    tests/newton/board_dc_start_test.cpp
  LIBS solver Eigen3::Eigen kuv_allocation_counter)

if(KUV_BENCHMARKS)
  target_sources(solver_bench PRIVATE bench/fixed_lu_bench.cpp bench/newton_bench.cpp)
endif()

# The statistical tests run thousands of matrices: keep their own code optimised in sanitizer builds too.
set_source_files_properties(tests/newton/fixed_lu_random_test.cpp PROPERTIES COMPILE_OPTIONS "-O2")

# The kernel test compiles a kernel emitted for its fixture plan at build time.
add_executable(lu_kernel_gen tests/newton/lu_kernel_gen.cpp)
target_link_libraries(lu_kernel_gen PRIVATE solver)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/lu_kernel_fixture.cpp
  COMMAND lu_kernel_gen ${CMAKE_CURRENT_BINARY_DIR}/lu_kernel_fixture.cpp
  DEPENDS lu_kernel_gen
  COMMENT "Emitting the LU kernel of the kernel test's fixture plan")
target_sources(solver_newton_tests PRIVATE
  tests/newton/lu_kernel_test.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/lu_kernel_fixture.cpp)
