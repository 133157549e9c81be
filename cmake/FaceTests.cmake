# The face tracker: its rules as tables of cases, its threads with a stand-in
# detector, its capture in a real context, and the plug-in finding the faces
# of the shared photos. The suites that depend on QIVORA_FACE_SYNC (read once
# per process) run a second time with it set; ctest gives every test its own
# process.
add_executable(face_tests
  tests/face/capture_size_test.cpp
  tests/face/track_update_test.cpp
  tests/face/face_detect_test.cpp
  tests/face/detection_worker_test.cpp
  tests/face/frame_capture_test.cpp
  tests/face/face_tracker_test.cpp
  tests/face/face_host_test.cpp
  tests/face/face_photos.cpp
  tests/detector/photos.cpp
  tests/gl_test_support.cpp)
target_link_libraries(face_tests PRIVATE qm_core qm_testhost qm_warnings GTest::gtest_main)
target_compile_definitions(face_tests PRIVATE QM_SHARED_DIR="${QM_SHARED_DIR}")
gtest_discover_tests(face_tests TEST_PREFIX "face." DISCOVERY_TIMEOUT 60 PROPERTIES LABELS face)
gtest_discover_tests(face_tests TEST_PREFIX "face_sync." TEST_FILTER "Tracker.*:FaceHost.*:FaceSyncMode.*"
                     DISCOVERY_TIMEOUT 60 PROPERTIES LABELS face ENVIRONMENT "QIVORA_FACE_SYNC=1")
