# The third-party notices travel with the plug-in: every build places them beside
# the module, named for it, so that whoever copies the plug-in on sees them there.
if(TARGET QivoraMoravelle)
  get_target_property(_qm_module_dir QivoraMoravelle LIBRARY_OUTPUT_DIRECTORY)
  set(_qm_notices "${_qm_module_dir}/QivoraMoravelle-THIRD_PARTY_NOTICES.txt")
  add_custom_command(OUTPUT "${_qm_notices}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_SOURCE_DIR}/THIRD_PARTY_NOTICES" "${_qm_notices}"
    DEPENDS "${CMAKE_SOURCE_DIR}/THIRD_PARTY_NOTICES"
    VERBATIM)
  add_custom_target(qm_notices DEPENDS "${_qm_notices}")
  add_dependencies(QivoraMoravelle qm_notices)
endif()
