# The documents a Debian package must carry, installed by every POSIX
# install so that the .deb and the .tar.gz hold the same: the manual page,
# and the copyright file and changelog in Debian's form, made from LICENSE
# and CHANGELOG.md. All compressed as Debian wants them (gzip -9, no name or
# time in the header, so the bytes depend on the text alone).
find_program(GEMBROKE_GZIP gzip REQUIRED)
set(_gembroke_docs ${CMAKE_CURRENT_BINARY_DIR}/docs)

add_custom_command(
  OUTPUT ${_gembroke_docs}/copyright ${_gembroke_docs}/changelog
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT_DIR=${_gembroke_docs}
          -DPACKAGE=${GEMBROKE_PACKAGE_NAME} "-DMAINTAINER=${GEMBROKE_PACKAGE_MAINTAINER}"
          -P ${PROJECT_SOURCE_DIR}/cmake/DebianDocs.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/DebianDocs.cmake
  COMMENT "Debian copyright and changelog from LICENSE and CHANGELOG.md"
  VERBATIM)
add_custom_command(
  OUTPUT ${_gembroke_docs}/changelog.gz
  COMMAND ${GEMBROKE_GZIP} -9nc ${_gembroke_docs}/changelog > ${_gembroke_docs}/changelog.gz
  DEPENDS ${_gembroke_docs}/changelog
  VERBATIM)
add_custom_command(
  OUTPUT ${_gembroke_docs}/GembrokeConfig.1.gz
  COMMAND ${GEMBROKE_GZIP} -9nc ${PROJECT_SOURCE_DIR}/doc/GembrokeConfig.1 > ${_gembroke_docs}/GembrokeConfig.1.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/GembrokeConfig.1
  VERBATIM)
add_custom_target(gembroke_docs ALL DEPENDS ${_gembroke_docs}/copyright ${_gembroke_docs}/changelog.gz
                                            ${_gembroke_docs}/GembrokeConfig.1.gz)

install(FILES ${_gembroke_docs}/copyright ${_gembroke_docs}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${_gembroke_docs}/GembrokeConfig.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
