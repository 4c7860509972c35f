# The per-user application bundle, staged by the build as plain folders:
#   bundle/Loftra.app/Contents/MacOS             the executables, real files:
#                                                the desk, and copies of the
#                                                engine, the bridge and the
#                                                event daemon it starts
#   bundle/Loftra.app/Contents/Resources/images  the catalogue's pictures
#   bundle/Loftra.app/Contents/Resources/conf    the global and default filter files
#   bundle/Loftra.app/Contents/Resources/log_template  the log-level file
#   bundle/data                                  the per-user data folder
# The desktop application finds its data root as the folder three levels above
# its executable (through /proc/self/exe) when that folder is marked as one,
# so a symbolic link to an executable would give it a wrong root.
set(LOFTRA_BUNDLE_DIR ${CMAKE_BINARY_DIR}/bundle)
set(LOFTRA_BUNDLE_CONTENTS ${LOFTRA_BUNDLE_DIR}/Loftra.app/Contents)
set(LOFTRA_BUNDLE_IMAGES ${LOFTRA_BUNDLE_CONTENTS}/Resources/images)

# The style-sheet scaler rewrites every "<digits>px" of a sheet, url() paths
# included, so a build path holding one would break every image a sheet names.
if(LOFTRA_BUNDLE_DIR MATCHES "[0-9]px")
  message(FATAL_ERROR "The build folder ${CMAKE_BINARY_DIR} holds digits followed by \"px\"; "
                      "style sheets would rewrite its paths: build elsewhere")
endif()
file(MAKE_DIRECTORY ${LOFTRA_BUNDLE_CONTENTS}/MacOS
                    ${LOFTRA_BUNDLE_IMAGES}/files_ext
                    ${LOFTRA_BUNDLE_CONTENTS}/Resources/conf
                    ${LOFTRA_BUNDLE_CONTENTS}/Resources/log_template
                    ${LOFTRA_BUNDLE_DIR}/data)
# Marked as a data root of its own (lib/libfile/Places.h): an unmarked
# folder would send the programs to the per-user root in HOME.
file(WRITE ${LOFTRA_BUNDLE_DIR}/.loftra-data-root "build data root\n")
# What the bundle holds besides its programs, each file staged at configure
# time named in LOFTRA_BUNDLE_RESOURCES: the package depends on them, so that
# a change to any of them packs it again.
set_property(GLOBAL PROPERTY LOFTRA_BUNDLE_RESOURCES "")
# The global filter files the server folder tree judges new folder names by:
# "filter" for servers before build 4150, "filter-v4150" from it on.
foreach(_filter filter filter-v4150)
  configure_file(${PROJECT_SOURCE_DIR}/examples/filters/${_filter}
                 ${LOFTRA_BUNDLE_CONTENTS}/Resources/conf/${_filter} COPYONLY)
  set_property(GLOBAL APPEND PROPERTY LOFTRA_BUNDLE_RESOURCES ${LOFTRA_BUNDLE_CONTENTS}/Resources/conf/${_filter})
endforeach()

# The default filter files a session starts from. The desk's black list is
# its own: the short list its backup rules page shows whole.
configure_file(${PROJECT_SOURCE_DIR}/ui-client/ui-backup/conf/blacklist.filter
               ${LOFTRA_BUNDLE_CONTENTS}/Resources/conf/blacklist.filter COPYONLY)
set_property(GLOBAL APPEND PROPERTY LOFTRA_BUNDLE_RESOURCES ${LOFTRA_BUNDLE_CONTENTS}/Resources/conf/blacklist.filter)
foreach(_filter force-hash-check-list.filter whitelist.filter)
  configure_file(${PROJECT_SOURCE_DIR}/examples/filters/conf/${_filter}
                 ${LOFTRA_BUNDLE_CONTENTS}/Resources/conf/${_filter} COPYONLY)
  set_property(GLOBAL APPEND PROPERTY LOFTRA_BUNDLE_RESOURCES ${LOFTRA_BUNDLE_CONTENTS}/Resources/conf/${_filter})
endforeach()
# The log levels of the desktop application and of the bridge it starts.
configure_file(${PROJECT_SOURCE_DIR}/examples/log_template/syncfolder_c.debug
               ${LOFTRA_BUNDLE_CONTENTS}/Resources/log_template/syncfolder_c.debug COPYONLY)
set_property(GLOBAL APPEND PROPERTY LOFTRA_BUNDLE_RESOURCES ${LOFTRA_BUNDLE_CONTENTS}/Resources/log_template/syncfolder_c.debug)

# The bundle's programs, each named once: those built into it
# (loftra_bundle_executable) and the helpers copied into it; and the
# test-only ones, which the package leaves out.
set_property(GLOBAL PROPERTY LOFTRA_BUNDLE_PROGRAMS "")
set_property(GLOBAL PROPERTY LOFTRA_BUNDLE_TEST_PROGRAMS "")
set(LOFTRA_BUNDLE_HELPERS loftra-engine loftra-bridge loftra-watch)

# The programs the desk starts from its own bundle, copied there after each
# build of theirs (copies, not links: a program finds its data root from its
# own path). Run once every target exists.
function(_loftra_stage_bundle_programs)
  set(_copies "")
  set(_programs "")
  foreach(_program ${LOFTRA_BUNDLE_HELPERS})
    if(TARGET ${_program})
      list(APPEND _copies COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${_program}>
                                  ${LOFTRA_BUNDLE_CONTENTS}/MacOS/${_program})
      list(APPEND _programs ${_program})
      set_property(GLOBAL APPEND PROPERTY LOFTRA_BUNDLE_PROGRAMS ${_program})
    endif()
  endforeach()
  if(_programs)
    add_custom_target(loftra-bundle-programs ALL ${_copies} VERBATIM)
    add_dependencies(loftra-bundle-programs ${_programs})
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _loftra_stage_bundle_programs)

# loftra_bundle_executable(<target> [TEST_ONLY]): the program lives in the
# bundle. A TEST_ONLY one runs from there but is never packed for users.
function(loftra_bundle_executable target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${LOFTRA_BUNDLE_CONTENTS}/MacOS)
  if("TEST_ONLY" IN_LIST ARGN)
    set_property(GLOBAL APPEND PROPERTY LOFTRA_BUNDLE_TEST_PROGRAMS ${target})
  else()
    set_property(GLOBAL APPEND PROPERTY LOFTRA_BUNDLE_PROGRAMS ${target})
  endif()
endfunction()

# loftra_private_bundle(<target> <folder>): a test or benchmark that needs the
# bundle's resources runs from a bundle of its own: its executable in
# <folder>/Loftra.app/Contents/MacOS, the staged Resources linked in, and a
# data folder of its own, so that parallel runs never share the scaled copies.
function(loftra_private_bundle target folder)
  file(MAKE_DIRECTORY ${folder}/Loftra.app/Contents/MacOS ${folder}/data)
  file(WRITE ${folder}/.loftra-data-root "build data root\n")
  if(NOT EXISTS ${folder}/Loftra.app/Contents/Resources)
    file(CREATE_LINK ${LOFTRA_BUNDLE_CONTENTS}/Resources ${folder}/Loftra.app/Contents/Resources SYMBOLIC)
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${folder}/Loftra.app/Contents/MacOS)
endfunction()

# The desktop services' folder-icon tool (ui-client/libui/tools, which also
# draws the icon it sets).
file(MAKE_DIRECTORY ${LOFTRA_BUNDLE_CONTENTS}/Resources/tools)
file(COPY ${PROJECT_SOURCE_DIR}/ui-client/libui/tools/set_file_icon
     DESTINATION ${LOFTRA_BUNDLE_CONTENTS}/Resources/tools
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set_property(GLOBAL APPEND PROPERTY LOFTRA_BUNDLE_RESOURCES ${LOFTRA_BUNDLE_CONTENTS}/Resources/tools/set_file_icon)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/ui-client/libui/tools/set_file_icon)

# The installed (system) bundle, staged beside the per-user one: what a
# machine gets at the system bundle place (see Places.h).
#   system-bundle/Loftra.app/Contents/MacOS/launcher
#   system-bundle/Loftra.app/Contents/Resources/INFO        the version
#   system-bundle/Loftra.app/Contents/Resources/package/loftra.lpk
#                       the per-user bundle's Contents, compressed, with the
#                       same INFO in its Resources
#   system-bundle/Loftra.app/Contents/Resources/images/ico_72_loftra.png
#   system-bundle/Loftra.app/log/launcher.debug             the log levels
set(LOFTRA_VERSION_MAJOR 4)
set(LOFTRA_VERSION_MINOR 2)
set(LOFTRA_BUILD_VERSION 4374)
set(LOFTRA_ICON_OVERLAY_VERSION 1)
set(LOFTRA_SYSTEM_BUNDLE_DIR ${CMAKE_BINARY_DIR}/system-bundle/Loftra.app)
set(LOFTRA_SYSTEM_BUNDLE_RESOURCES ${LOFTRA_SYSTEM_BUNDLE_DIR}/Contents/Resources)
file(MAKE_DIRECTORY ${LOFTRA_SYSTEM_BUNDLE_DIR}/Contents/MacOS
                    ${LOFTRA_SYSTEM_BUNDLE_RESOURCES}/package
                    ${LOFTRA_SYSTEM_BUNDLE_RESOURCES}/images
                    ${LOFTRA_SYSTEM_BUNDLE_DIR}/log)
configure_file(${PROJECT_SOURCE_DIR}/examples/INFO.in ${LOFTRA_SYSTEM_BUNDLE_RESOURCES}/INFO @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/examples/log_template/launcher.debug
               ${LOFTRA_SYSTEM_BUNDLE_DIR}/log/launcher.debug COPYONLY)

# loftra_system_bundle_executable(<target>): the program lives in the
# installed bundle.
function(loftra_system_bundle_executable target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${LOFTRA_SYSTEM_BUNDLE_DIR}/Contents/MacOS)
endfunction()

# The package and the icon, once every program of the per-user bundle
# exists: its Contents packed as they are but for the test-only programs,
# the INFO added under Contents/Resources (so the unpacked copy knows its
# version), and the application picture the artwork generator draws.
function(_loftra_stage_system_bundle)
  if(NOT TARGET launcher OR NOT TARGET loftra-desk OR NOT TARGET loftra-artwork)
    return()
  endif()
  get_property(_programs GLOBAL PROPERTY LOFTRA_BUNDLE_PROGRAMS)
  get_property(_test_programs GLOBAL PROPERTY LOFTRA_BUNDLE_TEST_PROGRAMS)
  get_property(_resources GLOBAL PROPERTY LOFTRA_BUNDLE_RESOURCES)
  get_property(_artwork GLOBAL PROPERTY LOFTRA_ARTWORK_STAMP)
  # A relink of any program or a new drawing of the images packs the bundle
  # again; a test-only program is never packed.
  set(_built "")
  foreach(_program ${_programs})
    list(APPEND _built $<TARGET_FILE:${_program}>)
  endforeach()
  set(_excluded "")
  foreach(_program ${_test_programs})
    list(APPEND _excluded --exclude Contents/MacOS/${_program})
  endforeach()
  # bsdtar rather than cmake -E tar: it puts the INFO under another name and
  # sets the compression level.
  find_program(LOFTRA_BSDTAR bsdtar)
  if(NOT LOFTRA_BSDTAR)
    message(FATAL_ERROR "bsdtar not found (Debian package libarchive-tools, see scripts/packages.txt): "
                        "the build packs the installed bundle's package with it")
  endif()
  set(_package ${LOFTRA_SYSTEM_BUNDLE_RESOURCES}/package/loftra.lpk)
  set(_icon ${LOFTRA_SYSTEM_BUNDLE_RESOURCES}/images/ico_72_loftra.png)
  # Written aside and renamed, so an interrupted build leaves no half package.
  add_custom_command(
    OUTPUT ${_package} ${_icon}
    COMMAND ${LOFTRA_BSDTAR} -czf ${_package}.part --options gzip:compression-level=1 -s ",^INFO$,Contents/Resources/INFO,"
            ${_excluded} -C ${LOFTRA_BUNDLE_DIR}/Loftra.app Contents -C ${LOFTRA_SYSTEM_BUNDLE_RESOURCES} INFO
    COMMAND ${CMAKE_COMMAND} -E rename ${_package}.part ${_package}
    COMMAND ${CMAKE_COMMAND} -E copy ${LOFTRA_BUNDLE_IMAGES}/512.png ${_icon}
    DEPENDS ${_programs} ${_built} loftra-artwork ${_artwork} ${_resources}
            ${LOFTRA_SYSTEM_BUNDLE_RESOURCES}/INFO
    COMMENT "Packing the per-user bundle into the installed bundle"
    VERBATIM)
  add_custom_target(loftra-system-bundle ALL DEPENDS ${_package} ${_icon})
  add_dependencies(loftra-system-bundle launcher)
  if(TARGET loftra-bundle-programs)
    add_dependencies(loftra-system-bundle loftra-bundle-programs)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _loftra_stage_system_bundle)
