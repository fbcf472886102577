# Registers every script-case file and interactive test with ctest.  The
# cases run the built shell; the interactive tests drive it through a
# pseudo-terminal.
find_package(Python3 COMPONENTS Interpreter REQUIRED)

file(GLOB CASE_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/cases/*.cases)
foreach(case_file ${CASE_FILES})
  get_filename_component(area ${case_file} NAME_WE)
  add_test(NAME cases_${area}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/run_cases.py
                   --sh $<TARGET_FILE:sh> ${case_file})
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
