# Device models, MNA evaluation and noise sources.
target_sources(solver PRIVATE
  src/mna/mna_system.cpp
  src/mna/noise_sources.cpp
)
