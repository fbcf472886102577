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
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/stress/test_stress.py)
  add_test(NAME stress
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/stress/test_stress.py
                   --sh $<TARGET_FILE:sh>)
  set_tests_properties(stress PROPERTIES TIMEOUT 900)
endif()
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/stress/test_hostile.py)
  add_test(NAME hostile
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/stress/test_hostile.py
                   --sh $<TARGET_FILE:sh>)
  set_tests_properties(hostile PROPERTIES TIMEOUT 900)
endif()

# In the sanitizer build, every case file also runs on a shell that checks for leaks when
# it ends.
if(SANITIZE)
  add_executable(sh-leakcheck src/sh/sh_entry.cpp tests/stress/leakcheck.cpp)
  target_link_libraries(sh-leakcheck PRIVATE shcore)
  target_link_options(sh-leakcheck PRIVATE -Wl,--wrap=_exit)
  # Named sh in a directory of its own: cases look at the shell's name in $0.
  set_target_properties(sh-leakcheck PROPERTIES OUTPUT_NAME sh
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/leakcheck)
  file(GLOB LEAK_CASE_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/cases/*.cases)
  foreach(case_file ${LEAK_CASE_FILES})
    get_filename_component(area ${case_file} NAME_WE)
    add_test(NAME leaks_${area}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/run_cases.py
                     --sh $<TARGET_FILE:sh-leakcheck> ${case_file})
    set_tests_properties(leaks_${area} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
  endforeach()
endif()
