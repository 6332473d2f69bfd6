# Run by CPack on the staging tree before it packs it: what Debian asks of every package beside
# the installed files. CPACK_TEMPORARY_INSTALL_DIRECTORY is the staging root.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
if(NOT IS_DIRECTORY "${root}/usr")
  message(FATAL_ERROR "no staging tree under ${root}")
endif()
set(doc "${root}/usr/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}" "${root}/usr/share/lintian/overrides")
file(COPY_FILE "${CPACK_DEB_SOURCE_DIR}/copyright" "${doc}/copyright")
file(COPY_FILE "${CPACK_DEB_SOURCE_DIR}/lintian-overrides"
     "${root}/usr/share/lintian/overrides/${CPACK_PACKAGE_NAME}")
set(PROJECT_VERSION "${CPACK_PACKAGE_VERSION}")
configure_file("${CPACK_DEB_SOURCE_DIR}/changelog.in" "${doc}/changelog" @ONLY)
file(GLOB pages "${root}/usr/share/man/man1/*.1")
# gzip -9n: no name or time stamp in the archive, so the package is the same at every build.
foreach(file ${pages} "${doc}/changelog")
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()
# Everything readable by all, writable by root alone, whatever the umask of the build.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${root}/*")
foreach(path ${staged})
  if(IS_DIRECTORY "${path}")
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
