# The fast special-case engine: a closed-form clipping stage beside a block engine.
target_sources(solver PRIVATE
  src/rt_fast/dio.cpp
  src/rt_fast/fast_stage_params.cpp
  src/rt_fast/fast_stage.cpp
  src/rt_fast/rt_fast_model.cpp
  src/rt_fast/prewarp_fast_caps.cpp
)
