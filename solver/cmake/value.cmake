# Value texts in schematic notation: unit tables and the strict plain-number reading.
target_sources(solver PRIVATE
  src/value/plain_number.cpp
  src/value/rkm_value.cpp
)

kuv_add_test(solver_value_tests
  SOURCES
    tests/value/rkm_value_test.cpp
  LIBS solver)
