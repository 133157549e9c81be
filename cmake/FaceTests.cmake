# The face tracker: its rules as tables of cases, its threads with a stand-in
# detector, its capture in a real context, and the plug-in finding the faces
# of the test photos. The suites that depend on QIVORA_FACE_SYNC (read once
# per process) run a second time with it set; ctest gives every test its own
# process.

# The test photos with their annotated faces, for the tests and the benchmark.
add_library(qm_face_photos STATIC tests/face/face_photos.cpp)
target_include_directories(qm_face_photos PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qm_face_photos PRIVATE qm_warnings PUBLIC qm_detector_photos)

add_executable(face_tests
  tests/face/capture_size_test.cpp
  tests/face/track_update_test.cpp
  tests/face/shot_change_test.cpp
  tests/face/face_detect_test.cpp
  tests/face/capture_balance_test.cpp
  tests/face/face_roll_test.cpp
  tests/face/upright_landmarks_test.cpp
  tests/face/second_look_test.cpp
  tests/face/detection_worker_test.cpp
  tests/face/frame_capture_test.cpp
  tests/face/face_tracker_test.cpp
  tests/face/face_host_test.cpp)
target_link_libraries(face_tests PRIVATE qm_core qm_offline_host qm_gl_test_support qm_face_photos qm_warnings GTest::gtest_main)
target_compile_definitions(face_tests PRIVATE ${QM_PHOTO_DEFINES})
# LeakSanitizer's record of the dynamic TLS that Mesa's shader compiler uses on
# this thread is sometimes garbage with this glibc, and its scan at exit then
# crashes; the plug-in has no thread-local storage, so leave those blocks out.
set(_qm_face_env "ASAN_OPTIONS=intercept_tls_get_addr=0")
gtest_discover_tests(face_tests TEST_PREFIX "face." DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS face ENVIRONMENT "${_qm_face_env}")
# Instances coming and going need no second run: without a worker there is no thread to stop.
gtest_discover_tests(face_tests TEST_PREFIX "face_sync."
                     TEST_FILTER "Tracker.*:FaceHost.*:FaceSyncMode.*:-FaceHost.FiftyInstancesComeAndGo"
                     DISCOVERY_TIMEOUT 60 PROPERTIES LABELS face ENVIRONMENT "${_qm_face_env}"
                     ENVIRONMENT_MODIFICATION "QIVORA_FACE_SYNC=set:1")

# Its own program: it stands in for pthread_create to refuse new threads.
add_executable(face_thread_start_tests tests/face/thread_start_failure_test.cpp)
target_link_libraries(face_thread_start_tests PRIVATE qm_core qm_offline_host qm_gl_test_support qm_warnings GTest::gtest_main)
set_target_properties(face_thread_start_tests PROPERTIES ENABLE_EXPORTS ON)
gtest_discover_tests(face_thread_start_tests TEST_PREFIX "face." DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS face ENVIRONMENT "${_qm_face_env}")

# Its own program: it replaces operator new to run out of memory on demand.
add_executable(face_out_of_memory_tests tests/face/out_of_memory_test.cpp)
target_link_libraries(face_out_of_memory_tests PRIVATE qm_core qm_offline_host qm_gl_test_support qm_warnings GTest::gtest_main)
gtest_discover_tests(face_out_of_memory_tests TEST_PREFIX "face." DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS face ENVIRONMENT "${_qm_face_env}")

# A host that unloads the plug-in module without ending it; each case in its own process.
add_executable(face_unload_tests tests/face/unload_without_deinitialise_test.cpp)
target_link_libraries(face_unload_tests PRIVATE qm_offline_host qm_face_photos qm_warnings GTest::gtest_main)
target_compile_definitions(face_unload_tests PRIVATE ${QM_PHOTO_DEFINES})
gtest_discover_tests(face_unload_tests TEST_PREFIX "face." DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS face TIMEOUT 300 ENVIRONMENT "${_qm_face_env}")

# A host that quits with its instances alive and their workers detecting: the
# program runs itself as a child many times and every child must exit cleanly.
# The host leaks its instances on purpose, so leaks are not reported here.
add_executable(quit_with_instances_alive tests/face/quit_with_instances_alive.cpp)
target_link_libraries(quit_with_instances_alive PRIVATE qm_core qm_offline_host qm_linked_plugin qm_face_photos qm_warnings)
target_compile_definitions(quit_with_instances_alive PRIVATE ${QM_PHOTO_DEFINES})
add_test(NAME face.quit_with_instances_alive COMMAND quit_with_instances_alive 16)
set_tests_properties(face.quit_with_instances_alive PROPERTIES LABELS face TIMEOUT 600
                     ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0")

# Render-thread cost, detection rate, allocations, latency and steadiness of
# tracking at 1920 x 1080 through plugMain.
add_executable(tracker_bench bench/tracker_bench.cpp)
target_link_libraries(tracker_bench PRIVATE qm_core qm_offline_host qm_face_photos qm_warnings)
target_compile_definitions(tracker_bench PRIVATE ${QM_PHOTO_DEFINES})
set_target_properties(tracker_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# How the tracks follow a photo moved along a known path: steadiness, even
# steps, lag, roll and cuts, through plugMain at 1280 x 720.
add_executable(motion_bench bench/motion_bench.cpp)
target_link_libraries(motion_bench PRIVATE qm_core qm_offline_host qm_face_photos qm_warnings)
target_compile_definitions(motion_bench PRIVATE ${QM_PHOTO_DEFINES})
set_target_properties(motion_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# What removing an instance costs the host's frame while its worker detects.
add_executable(deinstantiate_bench bench/deinstantiate_bench.cpp)
target_link_libraries(deinstantiate_bench PRIVATE qm_core qm_offline_host qm_linked_plugin qm_face_photos qm_warnings)
target_compile_definitions(deinstantiate_bench PRIVATE ${QM_PHOTO_DEFINES})
set_target_properties(deinstantiate_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# The detector under stage conditions through the plug-in's detection path:
# recall, false detections, roll and the cost of a pass.
add_executable(stage_bench bench/stage_bench.cpp bench/stage_conditions.cpp)
target_link_libraries(stage_bench PRIVATE qm_core qm_face_photos qm_bench_support qm_warnings)
target_compile_definitions(stage_bench PRIVATE ${QM_PHOTO_DEFINES})
# A system include: the library's own warnings are not ours to fix.
set_source_files_properties(bench/stage_conditions.cpp PROPERTIES COMPILE_OPTIONS "-isystem;${QM_STB_INCLUDE_DIR}")
set_target_properties(stage_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
