# libFuzzer targets, built with -DPM_BUILD_FUZZERS=ON -DCMAKE_CXX_COMPILER=clang++.
# The library is compiled a second time with coverage instrumentation and the
# address and undefined-behaviour sanitizers, so that the ordinary targets of
# the same build stay as they are.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "PM_BUILD_FUZZERS needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

set(PM_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

get_target_property(pm_core_sources pumping_core SOURCES)
add_library(pumping_core_fuzz STATIC ${pm_core_sources})
target_include_directories(pumping_core_fuzz PUBLIC src)
target_link_libraries(pumping_core_fuzz PUBLIC Threads::Threads)
target_compile_options(pumping_core_fuzz PUBLIC -fsanitize=fuzzer-no-link ${PM_FUZZ_SANITIZERS})
target_link_options(pumping_core_fuzz PUBLIC ${PM_FUZZ_SANITIZERS})
# No memory tuning under the sanitizers (see CMakeLists.txt).
target_compile_definitions(pumping_core_fuzz PUBLIC PM_TUNE_MEMORY=0)
if(FastFloat_FOUND)
  target_link_libraries(pumping_core_fuzz PRIVATE FastFloat::fast_float)
  target_compile_definitions(pumping_core_fuzz PRIVATE PM_HAVE_FAST_FLOAT=1)
endif()

set(PM_FUZZ_TARGETS line-reader integer double layer-table well-table hk-array line-shape run)
foreach(name IN LISTS PM_FUZZ_TARGETS)
  add_executable(fuzz-${name} fuzz/${name}-fuzz.cpp)
  target_include_directories(fuzz-${name} PRIVATE fuzz)
  target_link_libraries(fuzz-${name} PRIVATE pumping_core_fuzz)
  target_link_options(fuzz-${name} PRIVATE -fsanitize=fuzzer)
endforeach()
