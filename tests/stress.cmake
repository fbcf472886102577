# Robustness tests: the fuzz targets' regression corpus replayed through the same entry
# points, and the stress and fault script run against the built shell.
set(FUZZ_DIR ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
foreach(target parse expand match arith printf umask format)
  add_executable(replay_${target} ${FUZZ_DIR}/fuzz_${target}.cpp ${FUZZ_DIR}/fuzzshell.cpp ${FUZZ_DIR}/replay.cpp)
  target_include_directories(replay_${target} PRIVATE ${FUZZ_DIR})
  target_link_libraries(replay_${target} PRIVATE shcore)
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz-corpus/${target})
  add_test(NAME fuzzcorpus_${target} COMMAND replay_${target} ${corpus})
endforeach()

find_package(Python3 COMPONENTS Interpreter REQUIRED)
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/stress/test_stress.py)
  add_test(NAME stress
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/stress/test_stress.py
                   --sh $<TARGET_FILE:sh>)
  set_tests_properties(stress PROPERTIES TIMEOUT 900)
endif()
