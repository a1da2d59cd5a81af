// Speed of elaboration.
#include <benchmark/benchmark.h>
