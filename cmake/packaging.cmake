# The version header, the install rules and the Debian package (CPack).
# Included at the end of the top CMakeLists.txt, once every program target exists.
include(GNUInstallDirs)

# ---- version: one place, project(VERSION), into a generated header ----
set(DS_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${DS_GENERATED_DIR}/dupsweeper_version.h
               @ONLY)
add_library(ds_version INTERFACE)
target_include_directories(ds_version INTERFACE ${DS_GENERATED_DIR})
if(TARGET dupsweeper-cli)
  target_link_libraries(dupsweeper-cli PRIVATE ds_version)
endif()
if(TARGET dsui)
  target_link_libraries(dsui PUBLIC ds_version)
endif()

# ---- install: the programs, and on Linux the man page, desktop entry, icon and completion ----
foreach(program dupsweeper-cli dupsweeper)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

if(WIN32)
  return()
endif()

# Debian keeps man pages compressed (and reproducible: no name or time in the header).
find_program(DS_GZIP gzip REQUIRED)
set(DS_MAN_GZ ${CMAKE_BINARY_DIR}/dupsweeper-cli.1.gz)
add_custom_command(
  OUTPUT ${DS_MAN_GZ}
  COMMAND ${DS_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/docs/dupsweeper-cli.1 > ${DS_MAN_GZ}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/dupsweeper-cli.1
  COMMENT "Compressing the man page")
add_custom_target(ds_man_page ALL DEPENDS ${DS_MAN_GZ})
install(FILES ${DS_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/dupsweeper-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME dupsweeper-cli)
if(TARGET dupsweeper)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/dupsweeper.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/ui/res/dupsweeper.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
endif()

# ---- the Debian package: cpack -G DEB in the build folder ----
set(DS_PACKAGE_CONTACT "dupsweeper developers <dupsweeper@localhost>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dupsweeper)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${DS_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "duplicate file finder with a window and a command line")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Finds files with equal contents by comparing them byte for byte and deletes\n"
  "the redundant copies on request; the first file of each group always stays.\n"
  "dupsweeper is the window (Simplified Chinese), dupsweeper-cli the command line.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps (dpkg-dev) works out Depends from the libraries the programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
