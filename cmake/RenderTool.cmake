# qivora-render: the offline host a VJ uses to preview looks and make clips. It
# loads the plug-in only through plugMain, in the test host's headless context.
add_library(qm_render_tool STATIC
  tools/render/render_options.cpp
  tools/render/panel.cpp
  tools/render/child_process.cpp
  tools/render/ffmpeg_program.cpp
  tools/render/picture_file.cpp
  tools/render/exif_orientation.cpp
  tools/render/input_open.cpp
  tools/render/input_still.cpp
  tools/render/input_gif.cpp
  tools/render/input_sequence.cpp
  tools/render/input_video.cpp
  tools/render/output_open.cpp
  tools/render/output_png.cpp
  tools/render/output_video.cpp
  tools/render/framing.cpp
  tools/render/face_finder.cpp
  tools/render/beat_finder.cpp
  fx/face/capture_balance.cpp
  fx/face/small_faces.cpp
  fx/face/face_detect.cpp
  fx/face/upright_landmarks.cpp
  tools/render/frame_stage.cpp
  tools/render/progress.cpp
  tools/render/render_run.cpp
)
target_include_directories(qm_render_tool PUBLIC ${CMAKE_SOURCE_DIR})
# The same stb_image as the plug-in (picture/), with its safety checks; stb's
# PNG writer is a system header here.
# --bpm auto: aubio's beat tracker (Debian's libaubio-dev).
find_package(PkgConfig REQUIRED)
pkg_check_modules(QM_AUBIO REQUIRED IMPORTED_TARGET aubio)
target_link_libraries(qm_render_tool PRIVATE PkgConfig::QM_AUBIO)
# --fit faces frames the output with the plug-in's own face detector.
target_link_libraries(qm_render_tool PRIVATE qm_warnings PUBLIC qm_testhost qm_picture qm_detector OpenGL::OpenGL)
set_source_files_properties(tools/render/output_png.cpp PROPERTIES COMPILE_OPTIONS "-isystem;${QM_STB_INCLUDE_DIR}")

add_executable(qivora-render tools/render/render_main.cpp)
target_link_libraries(qivora-render PRIVATE qm_render_tool qm_warnings)
set_target_properties(qivora-render PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Its parts on their own, and the tool run as a user runs it.
add_executable(render_tool_tests
  tests/render/render_options_test.cpp
  tests/render/framing_test.cpp
  tests/render/exif_orientation_test.cpp
  tests/render/render_panel_test.cpp
  tests/render/render_tool_test.cpp
  tests/render/render_outputs_test.cpp
  tests/render/beat_test.cpp
  tests/render/tool_run.cpp)
target_link_libraries(render_tool_tests PRIVATE qm_render_tool qm_picture_testimages qm_warnings GTest::gtest_main)
target_compile_definitions(render_tool_tests PRIVATE QM_RENDER_TOOL="$<TARGET_FILE:qivora-render>" ${QM_PHOTO_DEFINES})
add_dependencies(render_tool_tests qivora-render)
gtest_discover_tests(render_tool_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS render)
