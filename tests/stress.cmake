# Robustness tests: the fuzz targets' regression corpus replayed through the same entry
# points, and the stress and fault script run against the built shell.
set(FUZZ_DIR ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
foreach(target parse expand match arith printf umask format)
  add_executable(replay_${target} ${FUZZ_DIR}/fuzz_${target}.cpp ${FUZZ_DIR}/fuzzshell.cpp ${FUZZ_DIR}/replay.cpp)
  target_include_directories(replay_${target} PRIVATE ${FUZZ_DIR})
  target_link_libraries(replay_${target} PRIVATE shcore)
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz-corpus/${target})
  if(EXISTS ${corpus})
    add_test(NAME fuzzcorpus_${target} COMMAND replay_${target} ${corpus})
  endif()
endforeach()
# g++ 12 warns falsely at -O3 that std::string's inlined copies overlap (-Wrestrict) here.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(${FUZZ_DIR}/fuzz_match.cpp PROPERTIES COMPILE_OPTIONS -Wno-restrict)
endif()

find_package(Python3 COMPONENTS Interpreter REQUIRED)
# Registers each entry of a table script as a test of its own, so that they run side by
# side: the functions marked with the decorator `marker` (a line "@marker" before "def name"),
# each run as `script --sh SH name` under the test name prefix_name.
function(add_table_tests prefix script marker)
  if(NOT EXISTS ${script})
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  file(READ ${script} text)
  string(REGEX MATCHALL "@${marker}\ndef [a-z0-9_]+" entries "${text}")
  foreach(entry ${entries})
    string(REGEX REPLACE "@${marker}\ndef " "" entry "${entry}")
    add_test(NAME ${prefix}_${entry}
             COMMAND ${Python3_EXECUTABLE} ${script} --sh $<TARGET_FILE:sh> ${entry})
    set_tests_properties(${prefix}_${entry} PROPERTIES TIMEOUT 900)
  endforeach()
endfunction()

add_table_tests(stress ${CMAKE_CURRENT_SOURCE_DIR}/tests/stress/test_stress.py case)
add_table_tests(hostile ${CMAKE_CURRENT_SOURCE_DIR}/tests/stress/test_hostile.py row)
# Its jobs must end faster than the shell starts them: no other test loads the machine.
if(TEST hostile_finished_jobs_are_reaped_under_a_process_limit)
  set_tests_properties(hostile_finished_jobs_are_reaped_under_a_process_limit PROPERTIES RUN_SERIAL TRUE)
endif()
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/stress/test_read_calls.py)
  add_test(NAME read_calls
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/stress/test_read_calls.py
                   --sh $<TARGET_FILE:sh>)
endif()
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/stress/test_spawn_calls.py)
  add_test(NAME spawn_calls
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/stress/test_spawn_calls.py
                   --sh $<TARGET_FILE:sh>)
endif()
