# qivora-render: the command-line host a VJ uses to preview looks and make clips.
# It runs the plug-in on the offline host (cmake/OfflineHost.cmake), through plugMain only.
add_library(qm_render_tool STATIC
  qivora-render/render_options.cpp
  qivora-render/panel.cpp
  qivora-render/child_process.cpp
  qivora-render/ffmpeg_program.cpp
  qivora-render/picture_file.cpp
  qivora-render/exif_orientation.cpp
  qivora-render/input_open.cpp
  qivora-render/input_still.cpp
  qivora-render/input_gif.cpp
  qivora-render/input_sequence.cpp
  qivora-render/input_video.cpp
  qivora-render/output_open.cpp
  qivora-render/output_png.cpp
  qivora-render/output_video.cpp
  qivora-render/framing.cpp
  qivora-render/loop_seam.cpp
  qivora-render/face_finder.cpp
  qivora-render/beat_finder.cpp
  qivora-render/frame_stage.cpp
  qivora-render/progress.cpp
  qivora-render/render_run.cpp
  qivora-render/batch_run.cpp
)
target_include_directories(qm_render_tool PUBLIC ${CMAKE_SOURCE_DIR})
# The same stb_image as the plug-in (picture/), with its safety checks; stb's
# PNG writer is a system header here.
# --bpm auto: aubio's beat tracker (Debian's libaubio-dev).
find_package(PkgConfig REQUIRED)
pkg_check_modules(QM_AUBIO REQUIRED IMPORTED_TARGET aubio)
target_link_libraries(qm_render_tool PRIVATE PkgConfig::QM_AUBIO)
# --fit faces frames the output with the plug-in's own face detector.
target_link_libraries(qm_render_tool PRIVATE qm_warnings PUBLIC qm_offline_host qm_picture qm_face_detect qm_detector
                      OpenGL::OpenGL)
set_source_files_properties(qivora-render/output_png.cpp PROPERTIES COMPILE_OPTIONS "-isystem;${QM_STB_INCLUDE_DIR}")

add_executable(qivora-render qivora-render/render_main.cpp)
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
  tests/render/render_loop_test.cpp
  tests/render/render_batch_test.cpp
  tests/render/beat_test.cpp
  tests/render/tool_run.cpp)
target_link_libraries(render_tool_tests PRIVATE qm_render_tool qm_picture_testimages qm_warnings GTest::gtest_main)
target_compile_definitions(render_tool_tests PRIVATE QM_RENDER_TOOL="$<TARGET_FILE:qivora-render>" ${QM_PHOTO_DEFINES})
add_dependencies(render_tool_tests qivora-render)
gtest_discover_tests(render_tool_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS render)
