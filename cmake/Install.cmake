# make install: the programs in bin/, fmremote's services in libexec/fmremote/ (where fmremote
# looks for them), the plug-ins in lib/vidora/, the host's TV window object in lib/vidora-host/
# (where the host looks for it, from bin/), the manual pages (man/) in share/man/man1/, the
# systemd user unit and the session bus's service file (below), under CMAKE_INSTALL_PREFIX (the
# Makefile's PREFIX) and DESTDIR.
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
foreach(object vidora_tv_window vidora_sound)
  if(TARGET ${object})
    install(TARGETS ${object} LIBRARY DESTINATION lib/vidora-host)
  endif()
endforeach()
foreach(plugin fmbridge snapview)
  if(TARGET ${plugin})
    install(TARGETS ${plugin} LIBRARY DESTINATION lib/vidora)
  endif()
endforeach()
# Where systemd and the session bus look for the files of this prefix. systemd's user unit path
# holds lib/systemd/user under /usr and /usr/local, and share/systemd/user under the user's data
# home (~/.local); the session bus looks in share/dbus-1/services under each of the data
# directories (~/.local/share, /usr/local/share, /usr/share). For another prefix (/opt/vidora),
# make install says in one line how to link the unit.
# Written at install time, so that cmake --install --prefix is the prefix they name.
if(TARGET fmremote-lirc)
  set(unit_template ${PROJECT_SOURCE_DIR}/remote/lirc/fmremote-lirc.service.in)
  install(CODE "
    if(CMAKE_INSTALL_PREFIX MATCHES \"^/usr(/local)?/?$\")
      set(unit_dir lib/systemd/user)
    else()
      set(unit_dir share/systemd/user)
    endif()
    set(unit \"\${CMAKE_INSTALL_PREFIX}/\${unit_dir}/fmremote-lirc.service\")
    configure_file(\"${unit_template}\" \"\$ENV{DESTDIR}\${unit}\" @ONLY)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${unit}\")
    set(data_home \"\$ENV{XDG_DATA_HOME}\")
    if(NOT data_home)
      set(data_home \"\$ENV{HOME}/.local/share\")
    endif()
    if(NOT unit_dir STREQUAL lib/systemd/user AND NOT \"\${CMAKE_INSTALL_PREFIX}/share\" STREQUAL data_home)
      message(STATUS \"systemd does not look in \${CMAKE_INSTALL_PREFIX}/\${unit_dir}: systemctl --user link \${unit}\")
    endif()")
endif()
if(TARGET fmremote-mpris)
  set(dbus_template ${PROJECT_SOURCE_DIR}/remote/mpris/fmremote-mpris.dbus.service.in)
  install(CODE "
    set(service \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/dbus-1/services/org.mpris.MediaPlayer2.fmremote.service\")
    configure_file(\"${dbus_template}\" \"\${service}\" @ONLY)
    message(STATUS \"Installing: \${service}\")")
endif()
