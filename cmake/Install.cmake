# make install: the programs in bin/, fmremote's services in libexec/fmremote/ (where fmremote
# looks for them), the plug-ins in lib/vidora/, the host's TV window object in lib/vidora-host/
# (where the host looks for it, from bin/), the manual pages (man/) in share/man/man1/, the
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
if(TARGET vidora_tv_window)
  install(TARGETS vidora_tv_window LIBRARY DESTINATION lib/vidora-host)
endif()
foreach(plugin fmbridge snapview)
  if(TARGET ${plugin})
    install(TARGETS ${plugin} LIBRARY DESTINATION lib/vidora)
  endif()
endforeach()
# The systemd user unit of fmremote lirc, naming fmremote where it is installed: written at
# install time, so that cmake --install --prefix is the one it names.
if(TARGET fmremote-lirc)
  set(unit_template ${PROJECT_SOURCE_DIR}/remote/lirc/fmremote-lirc.service.in)
  install(CODE "configure_file(\"${unit_template}\"
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user/fmremote-lirc.service\" @ONLY)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user/fmremote-lirc.service\")")
endif()
