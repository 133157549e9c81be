# The suites of the host interface, the framework and the effect, over the
# offline host (cmake/OfflineHost.cmake).
include(cmake/OfflineHost.cmake)

# Support that several suites and benchmarks share, each built once: a GL
# context with the plug-in's loader run in it, and the plug-in linked into the
# program with a clock stepped by hand.
add_library(qm_gl_test_support OBJECT tests/gl_test_support.cpp)
target_link_libraries(qm_gl_test_support PRIVATE qm_warnings PUBLIC qm_core qm_offline_host GTest::gtest)
add_library(qm_linked_plugin OBJECT tests/effect/linked_plugin.cpp)
target_link_libraries(qm_linked_plugin PRIVATE qm_warnings PUBLIC qm_core qm_offline_host)

# Unit suites link the framework directly; host suites load the module.
add_executable(qm_core_tests
  tests/host/param_registry_test.cpp
  tests/fx/params_test.cpp
  tests/fx/frame_driver_test.cpp
  tests/fx/gl_loader_test.cpp
  tests/fx/gl_resources_test.cpp
  tests/fx/shader_program_test.cpp
)
target_link_libraries(qm_core_tests PRIVATE qm_core qm_offline_host qm_gl_test_support qm_warnings GTest::gtest_main)
gtest_discover_tests(qm_core_tests DISCOVERY_TIMEOUT 60)

add_executable(qm_host_tests
  tests/host/plug_main_test.cpp
  tests/host/instance_test.cpp
  tests/effect/moravelle_params_test.cpp
  tests/effect/copy_pass_test.cpp
)
target_link_libraries(qm_host_tests PRIVATE qm_offline_host qm_warnings GTest::gtest_main)
# The version the module must report, straight from the project.
target_compile_definitions(qm_host_tests PRIVATE QM_PROJECT_VERSION="${PROJECT_VERSION}")
gtest_discover_tests(qm_host_tests DISCOVERY_TIMEOUT 60)
# Once more as a host that enters every frame with GL_INVALID_ENUM pending.
add_test(NAME qm_host_tests.host_gl_error COMMAND qm_host_tests --gtest_brief=1)
set_tests_properties(qm_host_tests.host_gl_error PROPERTIES ENVIRONMENT QM_HOST_GL_ERROR=1)

# qivora-render and its tests.
include(cmake/RenderTool.cmake)

# The user guide's panel table against the panel the plug-in shows a host, and
# the check itself against edits of the guide that it must catch.
add_test(NAME user_guide.panel_matches_plugin
         COMMAND ${QM_HOST_PYTHON} ${CMAKE_SOURCE_DIR}/tools/check_guide_panel.py
                 ${CMAKE_SOURCE_DIR}/docs/user-guide.md --run $<TARGET_FILE:qivora-render>)
add_test(NAME user_guide.panel_check_catches_drift
         COMMAND ${QM_HOST_PYTHON} ${CMAKE_SOURCE_DIR}/tests/docs/guide_panel_check_test.py
                 ${CMAKE_SOURCE_DIR}/tools/check_guide_panel.py ${CMAKE_SOURCE_DIR}/docs/user-guide.md
                 $<TARGET_FILE:qivora-render>)

# The same plug-in in a GLX context (run under Xvfb by a CI step).
find_package(X11)
if(X11_FOUND AND TARGET OpenGL::GLX)
  add_executable(qm_glx_smoke tests/smoke/glx_smoke.cpp)
  target_link_libraries(qm_glx_smoke PRIVATE qm_offline_host OpenGL::GLX X11::X11)
  set_target_properties(qm_glx_smoke PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()

include(cmake/PictureEffectTests.cmake)
include(cmake/FaceTests.cmake)
include(cmake/EffectTests.cmake)
