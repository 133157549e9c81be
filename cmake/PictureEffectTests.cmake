# The picture's render-thread side in a real OpenGL context and through the
# offline host, and the cost of updatePicture in a steady frame.
add_executable(picture_effect_tests
  tests/picture/picture_texture_test.cpp
  tests/picture/picture_host_test.cpp)
target_link_libraries(picture_effect_tests PRIVATE qm_core qm_offline_host qm_gl_test_support qm_picture_testimages
                      qm_warnings GTest::gtest_main)
gtest_discover_tests(picture_effect_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS picture)
# The host-driven suites, whose frames load and upload pictures, once more as a
# host that enters every frame with GL_INVALID_ENUM pending.
add_test(NAME picture_effect_tests.host_gl_error COMMAND picture_effect_tests --gtest_brief=1
         --gtest_filter=PictureChanges.*:Table/PictureLabel.*:PictureHost*)
set_tests_properties(picture_effect_tests.host_gl_error PROPERTIES ENVIRONMENT QM_HOST_GL_ERROR=1 LABELS picture)

add_executable(picture_update_bench bench/picture_update_bench.cpp)
target_link_libraries(picture_update_bench PRIVATE qm_core qm_offline_host qm_picture_testimages qm_warnings)
set_target_properties(picture_update_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# What a picture's arrival costs the frames of a 1280 x 720 effect.
add_executable(picture_arrival_bench bench/picture_arrival_bench.cpp)
target_link_libraries(picture_arrival_bench PRIVATE qm_core qm_offline_host qm_linked_plugin qm_picture_testimages
                      qm_warnings)
set_target_properties(picture_arrival_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
