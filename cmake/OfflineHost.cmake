# The offline host: our own FFGL host over a headless EGL context. It loads the
# built module through plugMain as a VJ host does; qivora-render, the host
# suites and the benchmarks run the plug-in in it.
find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL GLX)

add_library(qm_offline_host STATIC
  offline_host/gl_context.cpp
  offline_host/ffgl_host.cpp
  offline_host/host_gl.cpp
)
target_include_directories(qm_offline_host PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(qm_offline_host PRIVATE QM_PLUGIN_PATH="$<TARGET_FILE:QivoraMoravelle>")
target_link_libraries(qm_offline_host PRIVATE qm_warnings PUBLIC OpenGL::OpenGL OpenGL::EGL ${CMAKE_DL_LIBS})
add_dependencies(qm_offline_host QivoraMoravelle)
