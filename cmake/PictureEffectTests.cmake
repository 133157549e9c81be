# The picture's render-thread side in a real OpenGL context and through the
# test host, and the cost of updatePicture in a steady frame.
add_executable(picture_effect_tests
  tests/picture/picture_texture_test.cpp
  tests/picture/picture_host_test.cpp
  tests/gl_test_support.cpp)
target_link_libraries(picture_effect_tests PRIVATE qm_core qm_testhost qm_picture_testimages qm_warnings
                      GTest::gtest_main)
gtest_discover_tests(picture_effect_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS picture)

add_executable(picture_update_bench bench/picture_update_bench.cpp)
target_link_libraries(picture_update_bench PRIVATE qm_core qm_testhost qm_picture_testimages qm_warnings)
set_target_properties(picture_update_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
