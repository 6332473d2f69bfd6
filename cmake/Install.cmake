# make install: the programs in bin/, fmremote's services in libexec/fmremote/ (where fmremote
# looks for them), the plug-ins in lib/vidora/, the manual pages (man/) in share/man/man1/, the
# systemd user units in lib/systemd/user/, under CMAKE_INSTALL_PREFIX (the Makefile's PREFIX)
# and DESTDIR.
foreach(program vidora-host fmremote)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()
foreach(service fmremote-mpris fmremote-lirc)
  if(TARGET ${service})
    install(TARGETS ${service} RUNTIME DESTINATION libexec/fmremote)
  endif()
endforeach()
foreach(plugin fmbridge snapview)
  if(TARGET ${plugin})
    install(TARGETS ${plugin} LIBRARY DESTINATION lib/vidora)
  endif()
endforeach()
