# The version header, the install rules and the two Debian packages (CPack; on
# Windows the ZIP and the installer of windows_package.cmake):
# dupsweeper-cli (the command line) and dupsweeper (the window, which depends on
# the first). Included at the end of the top CMakeLists.txt, once every program
# target exists.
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

# ---- install: the programs, and on Linux their man pages, the desktop entry,
# ---- the icon, the completion and each package's copyright and changelog ----
# Windows' portable folder keeps the programs at its top.
if(WIN32)
  set(ds_bindir .)
else()
  set(ds_bindir ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET dupsweeper-cli)
  install(TARGETS dupsweeper-cli RUNTIME DESTINATION ${ds_bindir} COMPONENT cli)
endif()
if(TARGET dupsweeper)
  install(TARGETS dupsweeper RUNTIME DESTINATION ${ds_bindir} COMPONENT window)
endif()

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_package.cmake)
  return()
endif()

# Debian keeps man pages and changelogs compressed (and reproducible: no name
# or time in the header).
find_program(DS_GZIP gzip REQUIRED)
function(ds_gzip source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${DS_GZIP} -9 -n -c ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${source}")
endfunction()
set(DS_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package-files)
file(MAKE_DIRECTORY ${DS_PACKAGE_FILES})
set(DS_MAN_GZ ${DS_PACKAGE_FILES}/dupsweeper-cli.1.gz)
set(DS_WINDOW_MAN_GZ ${DS_PACKAGE_FILES}/dupsweeper.1.gz)
set(DS_CHANGELOG_GZ ${DS_PACKAGE_FILES}/changelog.gz)
ds_gzip(${PROJECT_SOURCE_DIR}/docs/dupsweeper-cli.1 ${DS_MAN_GZ})
ds_gzip(${PROJECT_SOURCE_DIR}/docs/dupsweeper.1 ${DS_WINDOW_MAN_GZ})
ds_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${DS_CHANGELOG_GZ})
add_custom_target(ds_package_files ALL DEPENDS ${DS_MAN_GZ} ${DS_WINDOW_MAN_GZ} ${DS_CHANGELOG_GZ})

install(FILES ${DS_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/dupsweeper-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME dupsweeper-cli
        COMPONENT cli)
set(DS_PACKAGES dupsweeper-cli)
if(TARGET dupsweeper)
  list(APPEND DS_PACKAGES dupsweeper)
  install(FILES ${DS_WINDOW_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT window)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/dupsweeper.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT window)
  install(FILES ${PROJECT_SOURCE_DIR}/ui/res/dupsweeper.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps COMPONENT window)
endif()
foreach(package ${DS_PACKAGES})
  if(package STREQUAL "dupsweeper")
    set(component window)
  else()
    set(component cli)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${DS_CHANGELOG_GZ}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

# ---- the Debian packages: cpack -G DEB in the build folder ----
# The address of the project's commits, until the project names another.
set(DS_PACKAGE_MAINTAINER
    "dupsweeper maintainers <maintainers@users.noreply.c-seed-e65b0f9b.example>"
    CACHE STRING "Maintainer field of the Debian packages")

# The workbook library is loaded at run time (only an export needs it), so
# dpkg-shlibdeps does not see it: both packages depend on it by name, with the
# version the installed library's shlibs file asks for.
set(DS_XLSXWRITER_DEPENDS "")
if(XLSXWRITER_FOUND)
  find_program(DS_DPKG_QUERY dpkg-query)
  find_library(DS_XLSXWRITER_LIBRARY xlsxwriter HINTS ${XLSXWRITER_LIBRARY_DIRS})
  if(DS_DPKG_QUERY AND DS_XLSXWRITER_LIBRARY)
    get_filename_component(lib ${DS_XLSXWRITER_LIBRARY} REALPATH)
    execute_process(COMMAND ${DS_DPKG_QUERY} -S ${lib} OUTPUT_VARIABLE owner
                    RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc EQUAL 0 AND owner MATCHES "^([^:,]+)")
      set(lib_package ${CMAKE_MATCH_1})
      execute_process(COMMAND ${DS_DPKG_QUERY} --control-show ${lib_package} shlibs
                      OUTPUT_VARIABLE shlibs RESULT_VARIABLE rc ERROR_QUIET)
      # "libxlsxwriter 4 libxlsxwriter4 (>= 1.1.4)"
      if(rc EQUAL 0 AND shlibs MATCHES "^[^ ]+ [^ ]+ ([^\n]+)")
        set(DS_XLSXWRITER_DEPENDS ${CMAKE_MATCH_1})
      else()
        set(DS_XLSXWRITER_DEPENDS ${lib_package})
      endif()
    endif()
  endif()
  if(NOT DS_XLSXWRITER_DEPENDS)
    message(WARNING "the package of libxlsxwriter is unknown: the Debian packages will not depend on it")
  endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dupsweeper)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${DS_PACKAGE_MAINTAINER})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli)
if(TARGET dupsweeper)
  list(APPEND CPACK_COMPONENTS_ALL window)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (dpkg-dev) works out the rest of Depends from what the programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_CLI_PACKAGE_NAME dupsweeper-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "${DS_XLSXWRITER_DEPENDS}")
string(CONCAT CPACK_COMPONENT_CLI_DESCRIPTION
    "duplicate file finder for the command line\n"
    "Finds files with equal contents by comparing them byte for byte, prints the\n"
    "groups (as a listing, JSON or the whole list) and deletes the redundant\n"
    "copies on request; the first file of each group always stays, and so do the\n"
    "files of the operating system. Exports the list as an Excel workbook, CSV or\n"
    "text.")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME dupsweeper)
set(window_depends "dupsweeper-cli (= ${PROJECT_VERSION})")
if(DS_XLSXWRITER_DEPENDS)
  string(APPEND window_depends ", ${DS_XLSXWRITER_DEPENDS}")
endif()
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "${window_depends}")
# Qt's platform plugins for a screen, its Chinese dialog texts and a Chinese font.
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS
    "qt6-qpa-plugins, qt6-translations-l10n, fonts-wqy-microhei | fonts-noto-cjk")
string(CONCAT CPACK_COMPONENT_WINDOW_DESCRIPTION
    "duplicate file finder with a window (Simplified Chinese)\n"
    "Keeps a list of scan folders, scans them, compares the candidate files byte\n"
    "for byte, shows the duplicate groups and deletes the redundant copies after\n"
    "two warnings; the first file of each group always stays. Its texts are in\n"
    "Simplified Chinese. The command line dupsweeper-cli runs the same commands.")
include(CPack)
