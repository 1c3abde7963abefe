# Configures and builds the fuzz build tree: everything the project builds with -DQV_FUZZ=ON
# (the libraries, the tool, the sample generator, the seed corpus and every fuzz target), in
# one clang build tree. Both `make fuzz` and the fuzz.build test of `make test` run this one
# script, so the test builds exactly what `make fuzz` builds; they differ only in the
# optimisation level.
#
#   cmake -DSOURCE_DIR=<src> -DBINARY_DIR=<build> -DCXX=<clang++> [-DSMOKE=ON] [-DJOBS=N]
#         -P fuzz/build-fuzzers.cmake
#
# SMOKE=ON (the test): not optimised (-O0, line tables only), since a first `make test`
# compiles it afresh and the smoke runs last seconds. Otherwise (`make fuzz`) RelWithDebInfo
# as CMake sets it, for the long runs.
foreach(var SOURCE_DIR BINARY_DIR CXX)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build-fuzzers.cmake needs -D${var}=...")
  endif()
endforeach()
if(NOT DEFINED JOBS)
  set(JOBS 2)
endif()
set(optimisation)
if(SMOKE)
  set(optimisation "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -gline-tables-only")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G Ninja
          -DCMAKE_BUILD_TYPE=RelWithDebInfo ${optimisation}
          -DCMAKE_CXX_COMPILER=${CXX} -DQV_FUZZ=ON -DQV_BUILD_TESTS=OFF
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} -j ${JOBS}
  COMMAND_ERROR_IS_FATAL ANY)
