# The front/back model: the hand-coded nonlinear stage and its board's hidden names.
target_sources(solver PRIVATE
  src/board/skryte/front_back_entries.cpp
  src/board/m9/assembly_ab.cpp
  src/board/skryte/front_back_block_entries.cpp
  src/front_back/front_back_build.cpp
  src/front_back/front_back_step.cpp
  src/front_back/front_back_exchange.cpp
  src/front_back/stage_laws.cpp
  src/front_back/stage_model.cpp
)

kuv_add_test(solver_front_back_tests
  SOURCES
    tests/front_back/stage_laws_test.cpp
    tests/front_back/stage_model_test.cpp
    tests/front_back/stage_ngspice_test.cpp
    tests/front_back/assembly_ab_test.cpp
    tests/front_back/front_back_model_test.cpp
  LIBS solver kuv_allocation_counter)

if(KUV_BENCHMARKS)
  target_sources(solver_bench PRIVATE bench/stage_model_bench.cpp bench/front_back_bench.cpp)
endif()

# The builds of the front/back model against each other (a few seconds of simulated tone).
kuv_add_test(solver_front_back_compare_tests
  SOURCES tests/front_back/front_back_compare_test.cpp
  LIBS solver)

# The whole-circuit build against ngspice (one deck joining both netlists).
kuv_add_test(solver_front_back_spice_tests
  SOURCES
    tests/board/spice_deck.cpp
    tests/front_back/front_back_spice_test.cpp
  LIBS solver)
target_include_directories(solver_front_back_spice_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/board)
