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
install(FILES ${_desktop}/orvanta.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_desktop}/orvanta-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME orvanta.xml)
install(FILES ${PROJECT_SOURCE_DIR}/resources/Images/appicon.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps RENAME orvanta.png)
install(FILES ${PROJECT_SOURCE_DIR}/resources/Images/appicon.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME orvanta.svg)
install(CODE "set(OV_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/DesktopDatabases.cmake)
