# qm_warnings(target): the project's warning set, kept clean.
add_library(qm_warnings INTERFACE)
if(MSVC)
  target_compile_options(qm_warnings INTERFACE /W4)
else()
  target_compile_options(qm_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wno-unused-parameter)
endif()
