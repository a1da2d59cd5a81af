# Block Newton solve with its factor cache, and the block step.
target_sources(solver PRIVATE
  src/rt_blocks/region_key.cpp
  src/rt_blocks/device_checks.cpp
  src/rt_blocks/block_newton.cpp
  src/rt_blocks/block_step.cpp
)
