# moc through cmake/moc-cache.py: a fresh clone's build runs moc on every
# header of every Qt target again, over a second a header, for outputs that
# rarely change. The cache is used only when LOFTRA_MOC_CACHE_DIR is set in
# the build's environment (scripts/ccache-env.sh sets it); without it, or
# without Python, moc runs as usual.

# loftra_moc_cache(): after every target is defined, points each target with
# AUTOMOC at the launcher.
function(loftra_moc_cache)
  find_program(_python python3 HINTS /usr/bin)
  if(NOT _python OR NOT TARGET Qt6::moc)
    return()
  endif()
  get_target_property(_moc Qt6::moc IMPORTED_LOCATION)
  if(NOT _moc)
    return()
  endif()
  set(_launcher ${PROJECT_BINARY_DIR}/moc-cache-launcher.sh)
  file(CONFIGURE OUTPUT ${_launcher} @ONLY CONTENT [[
#!/bin/sh
if [ -z "${LOFTRA_MOC_CACHE_DIR:-}" ]; then exec "@_moc@" "$@"; fi
exec "@_python@" "@PROJECT_SOURCE_DIR@/cmake/moc-cache.py" "@_moc@" "@PROJECT_SOURCE_DIR@" "$@"
]])
  file(CHMOD ${_launcher} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
  set(_dirs ${PROJECT_SOURCE_DIR})
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    get_property(_subdirs DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_subdirs})
    get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_t IN LISTS _targets)
      get_target_property(_automoc ${_t} AUTOMOC)
      if(_automoc)
        set_target_properties(${_t} PROPERTIES AUTOMOC_EXECUTABLE ${_launcher})
      endif()
    endforeach()
  endwhile()
endfunction()
