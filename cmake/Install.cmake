# make install: the programs in bin/, the plug-ins in lib/vidora/, the manual pages (man/) in
# share/man/man1/, under CMAKE_INSTALL_PREFIX (the Makefile's PREFIX) and DESTDIR.
foreach(program vidora-host fmremote)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()
foreach(plugin fmbridge snapview)
  if(TARGET ${plugin})
    install(TARGETS ${plugin} LIBRARY DESTINATION lib/vidora)
  endif()
endforeach()
