# The install target: the program, its icon, a desktop entry that makes it
# the handler of "ovmap" links and of its file types, and the MIME types of
# those files. After copying, the desktop's databases are brought up to date
# with the tools that are there (update-mime-database, update-desktop-database)
# and the program is made the user's default handler of "ovmap" links
# (xdg-mime). A staged install (DESTDIR) only copies: the package's own
# triggers update the databases where it is finally installed.
include(GNUInstallDirs)

set(_desktop ${PROJECT_SOURCE_DIR}/resources/desktop)
install(TARGETS orvanta RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# With the areas as shared libraries, they go to a folder of the program's
# own, where the installed program looks for them.
if(ORVANTA_SHARED_AREAS)
  set(_libs ov_resources ov_qml)
  foreach(area IN LISTS OV_AREAS)
    list(APPEND _libs ov_${area})
  endforeach()
  install(TARGETS ${_libs} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/orvanta)
  file(RELATIVE_PATH _rel ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/orvanta)
  set_target_properties(orvanta PROPERTIES INSTALL_RPATH "$ORIGIN/${_rel}")
endif()
install(FILES ${_desktop}/orvanta.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_desktop}/orvanta-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME orvanta.xml)
install(FILES ${PROJECT_SOURCE_DIR}/resources/Images/appicon.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps RENAME orvanta.png)
install(FILES ${PROJECT_SOURCE_DIR}/resources/Images/appicon.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME orvanta.svg)
install(CODE "set(OV_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/DesktopDatabases.cmake)
