# The whole-circuit real-time engine: one Newton system and one pivot plan for the whole board.
target_sources(solver PRIVATE
  src/rt/rt_model_setup.cpp
  src/rt/rt_model_step.cpp
  src/rt/rt_model_queries.cpp
)

kuv_add_test(solver_rt_tests
  SOURCES
    tests/rt/rt_model_build_test.cpp
    tests/rt/rt_model_step_test.cpp
    tests/rt/rt_model_ladder_test.cpp
    tests/rt/sexp_lookup_test.cpp
    tests/rt/rt_facade_test.cpp
    tests/rt/rt_model_board_test.cpp
  LIBS solver kuv_allocation_counter)

if(KUV_BENCHMARKS)
  target_sources(solver_bench PRIVATE bench/rt_model_bench.cpp)
endif()
