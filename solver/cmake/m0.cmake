# Pot tapers, the m0 taper tables and the tanh calibration routines.
target_sources(solver PRIVATE
  src/m0/pot_tapers.cpp
  src/m0/taper_tables.cpp
  src/m0/taper_readers.cpp
  src/m0/tanh_calibration.cpp
)

kuv_add_test(solver_m0_tests
  SOURCES
    tests/m0/pot_tapers_test.cpp
    tests/m0/taper_tables_test.cpp
    tests/m0/tanh_calibration_test.cpp
  LIBS solver)
# The part lookup on the inductor board reads its netlist from the hidden store.
target_include_directories(solver_m0_tests PRIVATE ${KUV_BOARD_GENERATED_DIR})
add_dependencies(solver_m0_tests board-data-scrambled)
