# Runs at install time (see DesktopIntegration.cmake), after the files are
# copied: updates the MIME and desktop-entry databases under the install
# prefix and registers the program for "ovmap" links, with each tool only
# where it is installed. A failing tool is reported, not fatal: the files are
# in place and the desktop picks them up at its next scan.
if(DEFINED ENV{DESTDIR} AND NOT "$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "Staged install: desktop databases left to the package")
  return()
endif()
set(_share "${CMAKE_INSTALL_PREFIX}/${OV_DATADIR}")

function(ov_run_tool name)
  find_program(_tool ${name} NO_CACHE)
  if(NOT _tool)
    message(STATUS "${name} not found: skipped")
    return()
  endif()
  execute_process(COMMAND ${_tool} ${ARGN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(_rc EQUAL 0)
    message(STATUS "${name} ${ARGN}")
  else()
    message(WARNING "${name} ${ARGN} failed (${_rc}): ${_out}")
  endif()
endfunction()

ov_run_tool(update-mime-database "${_share}/mime")
ov_run_tool(update-desktop-database "${_share}/applications")
# Our own link scheme and file types; GPX and CSV stay with the user's choice.
ov_run_tool(xdg-mime default orvanta.desktop x-scheme-handler/ovmap application/x-orvanta-chart
  application/x-orvanta-map-package application/x-orvanta-page-layout application/x-orvanta-page)
