# Benchmarks: the model generator, the two floor programs and the conversion
# micro-benchmarks. bench/run-bench.py drives the whole-run comparison.

add_executable(generate-model bench/generate-model.cpp)

# The floor and the micro-benchmarks always use fast_float when it is
# installed, whichever conversion the library itself was built with, so a
# build with PM_USE_FAST_FLOAT=OFF compares std::from_chars against it.
find_package(FastFloat QUIET)

add_executable(hk-floor bench/hk-floor.cpp)
if(FastFloat_FOUND)
  target_link_libraries(hk-floor PRIVATE FastFloat::fast_float)
  target_compile_definitions(hk-floor PRIVATE PM_HAVE_FAST_FLOAT=1)
endif()

# The same floor on all cores: one thread per layer, each reading its file in
# pieces.
add_executable(hk-floor-parallel bench/hk-floor-parallel.cpp)
target_link_libraries(hk-floor-parallel PRIVATE Threads::Threads)
if(FastFloat_FOUND)
  target_link_libraries(hk-floor-parallel PRIVATE FastFloat::fast_float)
  target_compile_definitions(hk-floor-parallel PRIVATE PM_HAVE_FAST_FLOAT=1)
endif()

find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(micro-bench bench/micro-bench.cpp)
  target_link_libraries(micro-bench PRIVATE pumping_core benchmark::benchmark)
  if(FastFloat_FOUND)
    target_link_libraries(micro-bench PRIVATE FastFloat::fast_float)
    target_compile_definitions(micro-bench PRIVATE PM_HAVE_FAST_FLOAT=1)
  endif()
else()
  message(STATUS "Google Benchmark not found: micro-bench is not built")
endif()

# The tool's stages one by one, with the wall time of each.
add_executable(stage-times bench/stage-times.cpp)
target_link_libraries(stage-times PRIVATE pumping_core)

# Wall time and peak memory of one command, for run-bench.py.
add_executable(measure bench/measure.cpp)
