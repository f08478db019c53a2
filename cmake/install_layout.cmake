# Where `cmake --install` puts the deliverables below the prefix (install/CMakeLists.txt holds the
# rules). The installed files find one another through paths relative to themselves ($ORIGIN), so
# the tree works wherever it is installed or moved to.
include(GNUInstallDirs)

# The run-time modules that the SDK loads by name, beside the SDK library.
set(ZAF_INSTALL_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/zafsdk)
# MDXZAF takes the folder of the path it is started under as its work folder: its own folder
# holds its configuration, databases and statistics.
set(ZAF_INSTALL_MDXZAF_DIR ${CMAKE_INSTALL_LIBEXECDIR}/mdxzaf)
# The stand-in update servers that the installed stand-in update facade serves from.
set(ZAF_INSTALL_SERVERS_DIR ${CMAKE_INSTALL_DATADIR}/zafsdk/standin-update-servers)

# zaf_install_relative(<variable> <from> <to>): the path from one installed folder to another,
# both given below the prefix (or absolute).
function(zaf_install_relative variable from to)
  cmake_path(ABSOLUTE_PATH from BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX} NORMALIZE)
  cmake_path(ABSOLUTE_PATH to BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX} NORMALIZE)
  file(RELATIVE_PATH path ${from} ${to})
  string(REGEX REPLACE "/$" "" path "${path}")
  if(path STREQUAL "")
    set(path .)
  endif()
  set(${variable} ${path} PARENT_SCOPE)
endfunction()
