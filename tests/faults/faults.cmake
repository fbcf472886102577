# The fault test: the shell's modules linked with a shim that makes the Nth allocation,
# write or process creation fail.  The shim exists only in this test program; the linker
# routes the calls of the modules (and of the test itself) through it.
add_executable(test_faults ${CMAKE_CURRENT_SOURCE_DIR}/tests/faults/test_faults.cpp
                           ${CMAKE_CURRENT_SOURCE_DIR}/tests/faults/faultshim.cpp)
target_link_libraries(test_faults PRIVATE shcore GTest::gtest_main)
target_link_options(test_faults PRIVATE
  -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free,--wrap=write,--wrap=fork,--wrap=clone)
add_test(NAME faults COMMAND test_faults)
