# Windows: each program's resources (icon, version information, manifest) and
# the download, built from the cross build by `cmake --build build-win --target
# package`: CPack's ZIP (a portable folder) and, where makensis is installed
# (Debian package nsis), its NSIS installer. Included by packaging.cmake.
set(DS_WIN_FILES ${PROJECT_SOURCE_DIR}/packaging/windows)

enable_language(RC)
function(ds_windows_resources target description)
  set(DS_RC_FILE ${target}.exe)
  set(DS_RC_NAME ${target})
  set(DS_RC_DESCRIPTION ${description})
  set(DS_RC_ICON ${DS_WIN_FILES}/dupsweeper.ico)
  set(DS_RC_MANIFEST ${DS_WIN_FILES}/dupsweeper.manifest)
  configure_file(${DS_WIN_FILES}/resources.rc.in ${DS_GENERATED_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${DS_GENERATED_DIR}/${target}.rc)
  set_property(SOURCE ${DS_GENERATED_DIR}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS
               ${DS_WIN_FILES}/dupsweeper.ico ${DS_WIN_FILES}/dupsweeper.manifest)
endfunction()
if(TARGET dupsweeper-cli)
  ds_windows_resources(dupsweeper-cli "dupsweeper command line (duplicate file finder)")
endif()
if(TARGET dupsweeper)
  ds_windows_resources(dupsweeper "dupsweeper (duplicate file finder)")
endif()

# The portable folder: the two programs at its top, the README, the terms and
# the documentation with its pictures.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${DS_WIN_FILES}/TERMS.txt DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

set(CPACK_GENERATOR ZIP)
find_program(DS_MAKENSIS makensis)
if(DS_MAKENSIS)
  list(APPEND CPACK_GENERATOR NSIS)
else()
  message(STATUS "makensis not found (Debian package nsis): no Windows installer")
endif()
set(CPACK_PACKAGE_NAME dupsweeper)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the dupsweeper developers")
set(CPACK_PACKAGE_FILE_NAME dupsweeper-${PROJECT_VERSION}-windows-x64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY dupsweeper)
set(CPACK_STRIP_FILES ON)
set(CPACK_MONOLITHIC_INSTALL ON)  # one folder, one installer section
set(CPACK_NSIS_MUI_ICON ${DS_WIN_FILES}/dupsweeper.ico)
set(CPACK_NSIS_MUI_UNIICON ${DS_WIN_FILES}/dupsweeper.ico)
# NSIS.template.in of our own: per user or machine-wide, the shortcuts.
set(CPACK_MODULE_PATH ${DS_WIN_FILES})
include(CPack)
