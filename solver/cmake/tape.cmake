# Tape delay model: buffers, head response, calibration and wow-and-flutter generator.
target_sources(solver PRIVATE
  src/m10/tape_delay.cpp
)

kuv_add_test(solver_m10_tests
  SOURCES
    tests/m10/tape_sizing_test.cpp
    tests/m10/tape_head_response_test.cpp
    tests/m10/tape_modulation_test.cpp
  LIBS solver kuv_allocation_counter)

if(KUV_BENCHMARKS)
  target_sources(solver_bench PRIVATE bench/tape_bench.cpp)
endif()
