# The per-user application bundle, staged by the build as plain folders:
#   bundle/Loftra.app/Contents/MacOS             the executables, real files
#   bundle/Loftra.app/Contents/Resources/images  the catalogue's pictures
#   bundle/Loftra.app/Contents/Resources/conf    the global filter files
#   bundle/data                                  the per-user data folder
# The desktop application finds its data root as the folder three levels above
# its executable (through /proc/self/exe), so a symbolic link to an executable
# would give it a wrong root.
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
                    ${LOFTRA_BUNDLE_DIR}/data)
# The global filter files the server folder tree judges new folder names by:
# "filter" for servers before build 4150, "filter-v4150" from it on.
foreach(_filter filter filter-v4150)
  configure_file(${PROJECT_SOURCE_DIR}/examples/filters/${_filter}
                 ${LOFTRA_BUNDLE_CONTENTS}/Resources/conf/${_filter} COPYONLY)
endforeach()

# loftra_bundle_executable(<target>): the program lives in the bundle.
function(loftra_bundle_executable target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${LOFTRA_BUNDLE_CONTENTS}/MacOS)
endfunction()

# loftra_private_bundle(<target> <folder>): a test or benchmark that needs the
# bundle's resources runs from a bundle of its own: its executable in
# <folder>/Loftra.app/Contents/MacOS, the staged Resources linked in, and a
# data folder of its own, so that parallel runs never share the scaled copies.
function(loftra_private_bundle target folder)
  file(MAKE_DIRECTORY ${folder}/Loftra.app/Contents/MacOS ${folder}/data)
  if(NOT EXISTS ${folder}/Loftra.app/Contents/Resources)
    file(CREATE_LINK ${LOFTRA_BUNDLE_CONTENTS}/Resources ${folder}/Loftra.app/Contents/Resources SYMBOLIC)
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${folder}/Loftra.app/Contents/MacOS)
endfunction()
