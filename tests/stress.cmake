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
# Each stress case is a test of its own, so that they run side by side.
set(STRESS_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/tests/stress/test_stress.py)
if(EXISTS ${STRESS_SCRIPT})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${STRESS_SCRIPT})
  file(READ ${STRESS_SCRIPT} stress_text)
  string(REGEX MATCHALL "@case\ndef [a-z0-9_]+" stress_cases "${stress_text}")
  foreach(stress_case ${stress_cases})
    string(REGEX REPLACE "@case\ndef " "" stress_case "${stress_case}")
    add_test(NAME stress_${stress_case}
             COMMAND ${Python3_EXECUTABLE} ${STRESS_SCRIPT} --sh $<TARGET_FILE:sh> ${stress_case})
    set_tests_properties(stress_${stress_case} PROPERTIES TIMEOUT 900)
  endforeach()
endif()
# One test per row of the hostile-input table, so that they run side by side.
set(HOSTILE_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/tests/stress/test_hostile.py)
if(EXISTS ${HOSTILE_SCRIPT})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${HOSTILE_SCRIPT})
  file(READ ${HOSTILE_SCRIPT} hostile_text)
  string(REGEX MATCHALL "@row\ndef [a-z0-9_]+" hostile_rows "${hostile_text}")
  foreach(hostile_row ${hostile_rows})
    string(REGEX REPLACE "@row\ndef " "" hostile_row "${hostile_row}")
    add_test(NAME hostile_${hostile_row}
             COMMAND ${Python3_EXECUTABLE} ${HOSTILE_SCRIPT} --sh $<TARGET_FILE:sh> ${hostile_row})
    set_tests_properties(hostile_${hostile_row} PROPERTIES TIMEOUT 900)
    # Its jobs must end faster than the shell starts them: no other test loads the machine.
    if(hostile_row STREQUAL "finished_jobs_are_reaped_under_a_process_limit")
      set_tests_properties(hostile_${hostile_row} PROPERTIES RUN_SERIAL TRUE)
    endif()
  endforeach()
endif()
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/stress/test_read_calls.py)
  add_test(NAME read_calls
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/stress/test_read_calls.py
                   --sh $<TARGET_FILE:sh>)
endif()
