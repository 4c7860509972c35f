# The twenty translation catalogues of the string table, compiled from the
# .ts sources of this folder into libui as uncompressed resources ":/<code>.qm".
# Each source is checked first: an unfinished message, or one whose
# placeholders differ from its source's, fails the build (check-catalogue.py).
set(LOFTRA_LANGUAGE_CODES chs cht csy dan deu enu esn fra hun ita jpn krn nld nor plk ptb ptg rus sve trk)
find_program(LOFTRA_LRELEASE NAMES lrelease HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS} /usr/lib/qt6/bin
             NO_DEFAULT_PATH REQUIRED)
find_program(LOFTRA_BUILD_PYTHON3 python3 HINTS /usr/bin REQUIRED)

set(_sources ${CMAKE_CURRENT_SOURCE_DIR}/translations)
set(_out ${CMAKE_CURRENT_BINARY_DIR}/translations)
file(MAKE_DIRECTORY ${_out})
set(_qms "")
set(_qrc "<RCC>\n  <qresource prefix=\"/\">\n")
foreach(_code IN LISTS LOFTRA_LANGUAGE_CODES)
  set(_ts ${_sources}/${_code}.ts)
  set(_qm ${_out}/${_code}.qm)
  add_custom_command(
    OUTPUT ${_qm}
    COMMAND ${LOFTRA_BUILD_PYTHON3} ${_sources}/check-catalogue.py ${_ts}
    COMMAND ${LOFTRA_LRELEASE} -silent ${_ts} -qm ${_qm}
    DEPENDS ${_ts} ${_sources}/check-catalogue.py
    COMMENT "Checking and compiling the ${_code} catalogue"
    VERBATIM)
  list(APPEND _qms ${_qm})
  string(APPEND _qrc "    <file alias=\"${_code}.qm\">${_qm}</file>\n")
endforeach()
string(APPEND _qrc "  </qresource>\n</RCC>\n")
file(CONFIGURE OUTPUT ${_out}/loftra_translations.qrc CONTENT "${_qrc}")

# Uncompressed: a catalogue is loaded straight from the resource data. rcc
# stamps each file's time into its output unless told one: with the build's
# own times, every fresh clone would compile this file again (no one reads
# the resources' times).
set(_qrc_cpp ${_out}/qrc_loftra_translations.cpp)
add_custom_command(
  OUTPUT ${_qrc_cpp}
  COMMAND ${CMAKE_COMMAND} -E env QT_RCC_SOURCE_DATE_OVERRIDE=1 $<TARGET_FILE:Qt6::rcc> --no-compress --name loftra_translations --output ${_qrc_cpp} ${_out}/loftra_translations.qrc
  DEPENDS ${_qms} ${_out}/loftra_translations.qrc
  COMMENT "Compiling the translation catalogues into resources"
  VERBATIM)
set_source_files_properties(${_qrc_cpp} PROPERTIES SKIP_AUTOMOC ON SKIP_AUTOUIC ON)
target_sources(libui PRIVATE ${_qrc_cpp})
# The catalogues' test reads them back with Qt's lconvert, found below the
# build folder.
if(TARGET libui_translations_qtest)
  find_program(LOFTRA_LCONVERT NAMES lconvert HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS} /usr/lib/qt6/bin
               NO_DEFAULT_PATH REQUIRED)
  file(RELATIVE_PATH _out_in_build ${PROJECT_BINARY_DIR} ${_out})
  target_compile_definitions(libui_translations_qtest PRIVATE LOFTRA_CATALOGUES_IN_BUILD="${_out_in_build}"
                             LOFTRA_LCONVERT="${LOFTRA_LCONVERT}")
endif()
