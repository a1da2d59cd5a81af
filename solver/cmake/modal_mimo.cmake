# Many-input modal models and the modal Lur'e model with static nonlinearities.
target_sources(solver PRIVATE
  src/modal_mimo/mimo_modal_build.cpp
  src/modal_mimo/mimo_modal_state.cpp
  src/modal_mimo/modal_lure_build.cpp
  src/modal_mimo/modal_lure_step.cpp
  src/modal_mimo/front_back_lure.cpp
)

kuv_add_test(solver_modal_mimo_tests
  SOURCES
    tests/modal_mimo/mimo_modal_model_test.cpp
    tests/modal_mimo/modal_lure_test.cpp
    tests/modal_mimo/front_back_lure_test.cpp
  LIBS solver kuv_allocation_counter)

if(KUV_BENCHMARKS)
  target_sources(solver_bench PRIVATE bench/modal_lure_bench.cpp)
endif()
