# Registers every script-case file and interactive test with ctest.  The
# cases run the built shell; the interactive tests drive it through a
# pseudo-terminal.
find_package(Python3 COMPONENTS Interpreter REQUIRED)

# Each case file runs once per build.  In the sanitizer build it runs on a shell that
# also checks for leaks whenever a process of it ends.
set(CASE_SHELL sh)
if(SANITIZE)
  add_executable(sh-leakcheck src/sh/sh_entry.cpp tests/stress/leakcheck.cpp)
  target_link_libraries(sh-leakcheck PRIVATE shcore)
  target_link_options(sh-leakcheck PRIVATE -Wl,--wrap=_exit)
  # Named sh in a directory of its own: cases look at the shell's name in $0.
  set_target_properties(sh-leakcheck PROPERTIES OUTPUT_NAME sh
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/leakcheck)
  set(CASE_SHELL sh-leakcheck)
endif()
file(GLOB CASE_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/cases/*.cases)
foreach(case_file ${CASE_FILES})
  get_filename_component(area ${case_file} NAME_WE)
  add_test(NAME cases_${area}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/run_cases.py
                   --sh $<TARGET_FILE:${CASE_SHELL}> ${case_file})
  if(SANITIZE)
    set_tests_properties(cases_${area} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
  endif()
endforeach()

file(GLOB INTERACTIVE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/interactive/test_*.py)
foreach(test_file ${INTERACTIVE_TESTS})
  get_filename_component(area ${test_file} NAME_WE)
  add_test(NAME interactive_${area}
           COMMAND ${Python3_EXECUTABLE} ${test_file} $<TARGET_FILE:sh>)
  set_tests_properties(interactive_${area} PROPERTIES
                       ENVIRONMENT "PYTHONPATH=${CMAKE_CURRENT_SOURCE_DIR}/tests/interactive"
                       TIMEOUT 300)
endforeach()
