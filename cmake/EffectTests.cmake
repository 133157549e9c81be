# The effect's items, layouts, particles, vertex batch and shape program, and
# whole frames through the offline host with the plug-in linked in (so that a
# test can hand the effect faces). Reference pictures live in tests/effect/golden.
add_executable(effect_tests
  tests/effect/shape_items_test.cpp
  tests/effect/ring_layout_test.cpp
  tests/effect/particles_test.cpp
  tests/effect/shape_batch_test.cpp
  tests/effect/shape_shader_test.cpp
  tests/effect/split_still_test.cpp
  tests/effect/shape_program_share_test.cpp
  tests/effect/effect_frame_test.cpp)
target_link_libraries(effect_tests PRIVATE qm_core qm_offline_host qm_linked_plugin qm_gl_test_support
                      qm_picture_testimages qm_warnings GTest::gtest_main)
gtest_discover_tests(effect_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS effect)

# End to end over the test photos: the built module, the real tracker.
add_executable(effect_photo_tests tests/effect/effect_photos_test.cpp)
target_link_libraries(effect_photo_tests PRIVATE qm_offline_host qm_face_photos qm_warnings GTest::gtest_main)
target_compile_definitions(effect_photo_tests PRIVATE ${QM_PHOTO_DEFINES})
# Detection inside the frame: the same faces on a machine of any speed.
gtest_discover_tests(effect_photo_tests TEST_PREFIX "sync." DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS effect ENVIRONMENT "QIVORA_FACE_SYNC=1")
# With the worker thread; a sanitizer build detects too slowly for a track to
# be confirmed in real time.
if(NOT QM_SANITIZE)
  gtest_discover_tests(effect_photo_tests TEST_PREFIX "worker." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS effect)
endif()

# The real tracker over the test photos, with the effect's drawn faces in view.
add_executable(effect_tracking_tests tests/effect/faces_come_and_go_test.cpp)
target_link_libraries(effect_tracking_tests PRIVATE qm_core qm_offline_host qm_linked_plugin qm_face_photos qm_warnings GTest::gtest_main)
target_compile_definitions(effect_tracking_tests PRIVATE ${QM_PHOTO_DEFINES})
gtest_discover_tests(effect_tracking_tests TEST_PREFIX "sync." DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS effect ENVIRONMENT "QIVORA_FACE_SYNC=1")
if(NOT QM_SANITIZE)
  gtest_discover_tests(effect_tracking_tests TEST_PREFIX "worker." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS effect)
endif()

# Reference pictures: a mismatch leaves <name>.actual.png and <name>.diff.png
# in build/golden; tools/update_goldens.sh writes new references.
add_executable(effect_golden_tests
  tests/effect/golden_test.cpp
  tests/effect/golden_image.cpp)
target_link_libraries(effect_golden_tests PRIVATE qm_core qm_offline_host qm_linked_plugin qm_picture_testimages
                      qm_warnings GTest::gtest_main)
target_compile_definitions(effect_golden_tests PRIVATE QM_GOLDEN_DIR="${CMAKE_SOURCE_DIR}/tests/effect/golden"
                           QM_GOLDEN_OUT_DIR="${CMAKE_BINARY_DIR}/golden")
gtest_discover_tests(effect_golden_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "effect;golden")

add_executable(effect_bench bench/effect_bench.cpp)
target_link_libraries(effect_bench PRIVATE qm_core qm_offline_host qm_linked_plugin qm_warnings)
set_target_properties(effect_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
# The allocation counter replaces operator new/delete; GCC cannot tell and warns
# where inlined library code frees what it allocated.
set_source_files_properties(bench/effect_bench.cpp PROPERTIES
  COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>")
