# Elaboration: tolerance spread, section scans, part-class recipes and the walk.
target_sources(solver PRIVATE
  src/lib/hash_uniform.cpp
  src/lib/spread_factor.cpp
  src/lib/sections.cpp
  src/lib/elab_context.cpp
  src/lib/elaborate.cpp
  src/lib/part_recipes.cpp
  src/lib/recipes_passive.cpp
  src/lib/recipes_inductor.cpp
  src/lib/recipes_diode.cpp
  src/lib/recipes_transistor.cpp
  src/lib/recipes_opamp.cpp
)

kuv_add_test(solver_elab_tests
  SOURCES
    tests/elab/hash_uniform_test.cpp
    tests/elab/elaborate_golden_test.cpp
    tests/elab/opamp_figures_test.cpp
    tests/elab/elaborate_errors_test.cpp
    tests/elab/sections_test.cpp
    tests/elab/elaborate_test.cpp
    tests/elab/part_table_test.cpp
    tests/elab/recipe_constants_test.cpp
  LIBS solver)

if(KUV_BENCHMARKS)
  target_sources(solver_bench PRIVATE bench/elaborate_bench.cpp)
endif()
