# The host interface, the effect framework and the effect, as one object
# library shared by the plug-in module and the unit tests.
find_package(Threads REQUIRED)

# The project's version as a header, for the identity and the extended information.
configure_file(${CMAKE_SOURCE_DIR}/cmake/qm_version.h.in ${CMAKE_BINARY_DIR}/generated/qm_version.h @ONLY)

add_library(qm_core OBJECT
  host/param_registry.cpp
  host/plugin_info.cpp
  host/plug_main.cpp
  host/fx_instance.cpp
  host/plugin_registration.cpp
  fx/gl_platform.cpp
  fx/gl_loader.cpp
  fx/thread_reaper.cpp
  fx/gl_resources.cpp
  fx/draw_helper.cpp
  fx/host_gl_state.cpp
  fx/common_glsl.cpp
  fx/shader_program.cpp
  fx/frame_clock.cpp
  fx/fx_plugin.cpp
  fx/fx_params.cpp
  fx/face/capture_size.cpp
  fx/face/detection_worker.cpp
  fx/face/face_sync_mode.cpp
  fx/face/face_tracker.cpp
  fx/face/frame_capture.cpp
  fx/face/shot_change.cpp
  fx/face/track_update.cpp
  effect/palette.cpp
  effect/shape_batch.cpp
  effect/shape_programs.cpp
  effect/shape_program_share.cpp
  effect/shape_shader.cpp
  effect/shape_items.cpp
  effect/ring_layout.cpp
  effect/particles.cpp
  effect/shape_renderer.cpp
  effect/moravelle.cpp
  picture/picture_pages.cpp
  picture/user_picture.cpp
  picture/picture_upload.cpp
)
target_include_directories(qm_core PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(qm_core PRIVATE qm_warnings PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
if(WIN32)
  target_link_libraries(qm_core PUBLIC opengl32)  # wglGetProcAddress
endif()
# Subsystem libraries join here as the effect starts to use them.
target_link_libraries(qm_core PUBLIC qm_picture qm_face_detect qm_detector)

add_library(QivoraMoravelle MODULE $<TARGET_OBJECTS:qm_core>)
set_target_properties(QivoraMoravelle PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_libraries(QivoraMoravelle PRIVATE qm_core)
if(WIN32)
  # One self-contained DLL: the C++ runtime and winpthreads go inside it. No
  # link time in the headers or the export table, so one commit links to the
  # same bytes (and so the same checksum) every time.
  target_link_options(QivoraMoravelle PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp)
elseif(APPLE)
  target_link_libraries(QivoraMoravelle PRIVATE "-Wl,-exported_symbol,_plugMain" "-Wl,-exported_symbol,_SetLogCallback")
else()
  # Exactly the two entry points are exported; no GL library is linked.
  target_link_options(QivoraMoravelle PRIVATE
    "-Wl,--version-script=${CMAKE_SOURCE_DIR}/host/exports.map" "-Wl,--no-undefined")
  set_property(TARGET QivoraMoravelle APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/host/exports.map)
endif()

if(QM_TESTS AND NOT CMAKE_CROSSCOMPILING)
  include(cmake/Tests.cmake)
endif()

if(WIN32)
  # A miniature WGL host for running the DLL under wine.
  add_library(qm_winhost STATIC tests/smoke/wgl_host.cpp)
  target_include_directories(qm_winhost PUBLIC ${CMAKE_SOURCE_DIR})
  target_include_directories(qm_winhost SYSTEM PRIVATE ${QM_STB_INCLUDE_DIR})  # to read the photo
  target_link_libraries(qm_winhost PUBLIC opengl32 gdi32 user32)
  add_executable(win_smoke tests/smoke/win_smoke.cpp)
  # The same host unloading the DLL without ending it, each case in its own process.
  add_executable(win_unload tests/smoke/win_unload.cpp)
  foreach(_qm_winhost_tool win_smoke win_unload)
    target_link_libraries(${_qm_winhost_tool} PRIVATE qm_winhost)
    target_link_options(${_qm_winhost_tool} PRIVATE -static -static-libgcc -static-libstdc++)
    set_target_properties(${_qm_winhost_tool} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  endforeach()
endif()
