# Installation: programs, the middleware library, the default configuration
# under /etc/davozori/dds-tools/zomlet/ (the network defaults, not the
# loopback files of config/), a desktop entry and an icon.
# Stage with: cmake --install build --prefix /usr && DESTDIR=... (never into /).
include(GNUInstallDirs)
set(ZOMLET_SYSCONF_DIR /etc/davozori/dds-tools/zomlet)

install(TARGETS ovrendds LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(program zomlet zomlet-ls zomlet-demo)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
# The demo's plain Cyclone application (next to the demo, which starts it).
if(TARGET zomlet-demo-plain)
  install(TARGETS zomlet-demo-plain RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
set_target_properties(ovrendds PROPERTIES INSTALL_RPATH "$ORIGIN")

install(FILES config/zomlet.yaml config/style.css config/install/zomlet_ovrendds.yaml
        DESTINATION ${ZOMLET_SYSCONF_DIR})
install(FILES data/zomlet.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES docs/zomlet.1 docs/zomlet-ls.1 docs/zomlet-demo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES data/zomlet.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
