# picture/: the user's picture file, from parameter text to square premultiplied layers.
# qm_picture has no OpenGL in it; the effect uploads its result.

find_package(Threads REQUIRED)

# Debian's libstb-dev. Only this folder is put on the include path (never /usr/include
# itself), so the Windows cross-build can use the same header.
find_path(QM_STB_INCLUDE_DIR stb_image.h PATHS /usr/include/stb
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT QM_STB_INCLUDE_DIR)
  message(FATAL_ERROR "stb_image.h not found: install libstb-dev (tools/setup.sh)")
endif()
# The decoder itself is compiled from a guarded copy of that header.
include(cmake/StbImageGuarded.cmake)

add_library(qm_picture STATIC
  picture/picture_path.cpp
  picture/picture_label.cpp
  picture/picture_open.cpp
  picture/picture_stb.cpp
  picture/picture_load.cpp
  picture/picture_mips.cpp
  picture/picture_job.cpp
  picture/load_pacing.cpp
  fx/thread_priority.cpp
  fx/module_thread.cpp)
target_include_directories(qm_picture PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qm_picture PRIVATE qm_warnings PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
set_target_properties(qm_picture PROPERTIES POSITION_INDEPENDENT_CODE ON)
# A system include: the library's own warnings are not ours to fix. GCC still reports
# stb's unused callback-reader fields once they are inlined into this file at -O3.
# stb copies zero bytes from a null buffer for an empty PNG data chunk; UBSan's
# nonnull check would stop the sanitizer builds on that harmless call (a real null
# copy still faults and is caught).
set_source_files_properties(picture/picture_stb.cpp PROPERTIES
  COMPILE_OPTIONS "-isystem;${QM_STB_GUARDED_INCLUDE_DIR};-fno-sanitize=nonnull-attribute;$<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>")

if(WIN32)
  # Opening by UTF-8 name, checked under wine by tools/ci.d (no test framework here).
  add_executable(picture_windows_check tests/picture/picture_windows_check.cpp)
  target_link_libraries(picture_windows_check PRIVATE qm_picture qm_warnings)
  target_link_options(picture_windows_check PRIVATE -static)
endif()

if(QM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QM_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  target_compile_options(qm_picture PRIVATE -fsanitize=fuzzer-no-link)
  foreach(fuzzer picture_fuzz_decode picture_fuzz_path)
    add_executable(${fuzzer} tests/fuzz/${fuzzer}.cpp)
    target_link_libraries(${fuzzer} PRIVATE qm_picture qm_warnings)
    target_compile_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
    target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${fuzzer} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endforeach()
endif()

if(QM_TESTS AND NOT CMAKE_CROSSCOMPILING)
  # Writers for the pictures the tests and the benchmark make on the fly.
  add_library(qm_picture_testimages STATIC tests/picture/picture_test_images.cpp)
  target_include_directories(qm_picture_testimages PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(qm_picture_testimages PRIVATE qm_warnings)
  # stb_image_write's JPEG encoder shifts negative coefficients left, which is
  # defined behaviour for GCC and clang but trips UBSan in the sanitizer builds.
  set_source_files_properties(tests/picture/picture_test_images.cpp PROPERTIES
    COMPILE_OPTIONS "-isystem;${QM_STB_INCLUDE_DIR};-fno-sanitize=shift")

  add_executable(picture_tests
    tests/picture/picture_path_test.cpp
    tests/picture/picture_label_test.cpp
    tests/picture/picture_fit_test.cpp
    tests/picture/picture_load_test.cpp
    tests/picture/picture_job_test.cpp
    tests/picture/picture_damage_test.cpp)
  target_link_libraries(picture_tests PRIVATE qm_picture qm_picture_testimages qm_warnings GTest::gtest_main)
  target_compile_definitions(picture_tests PRIVATE
    QM_DECODE_CORPUS_DIR="${PROJECT_SOURCE_DIR}/tests/fuzz/picture_decode_corpus")
  gtest_discover_tests(picture_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS picture)

  add_executable(picture_bench bench/picture_bench.cpp)
  target_link_libraries(picture_bench PRIVATE qm_picture qm_picture_testimages qm_warnings)
  set_target_properties(picture_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()

# The render-thread side (picture/user_picture.cpp), which the effect holds, is
# built into the plug-in's core by cmake/Plugin.cmake; its suites, which drive it
# through a real OpenGL context and the offline host, are in cmake/PictureEffectTests.cmake.
