# quillomet_bundle: assembles Quillomet.app in the build folder from the built program and the
# updater helper, and signs it: with the identity file QUILLOMET_SIGNING_IDENTITY
# when one is given (kept outside the repository), ad hoc otherwise.
if(TARGET quillomet)
  set(QUILLOMET_SIGNING_IDENTITY "" CACHE FILEPATH "Signing identity for Quillomet.app (ad hoc when empty)")
  set(build_number "${QUILLOMET_BUILD_NUMBER}")
  if(build_number STREQUAL "")
    set(build_number 0)
  endif()
  set(bundle_dir ${CMAKE_BINARY_DIR}/Quillomet.app)
  set(identity_arguments "")
  if(QUILLOMET_SIGNING_IDENTITY)
    set(identity_arguments --identity ${QUILLOMET_SIGNING_IDENTITY})
  endif()
  add_custom_target(quillomet_bundle
    COMMAND tool_makebundle --version ${PROJECT_VERSION} --build ${build_number}
            --program $<TARGET_FILE:quillomet> --helper $<TARGET_FILE:QuillometUpdater> ${bundle_dir}
    COMMAND tool_codesign sign ${identity_arguments} ${bundle_dir}
    DEPENDS quillomet tool_makebundle tool_codesign QuillometUpdater
    COMMENT "Assembling and signing Quillomet.app"
    VERBATIM)
endif()
