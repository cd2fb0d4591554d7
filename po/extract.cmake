# Writes the message template OUTPUT from the program's sources in
# SOURCE_DIR with XGETTEXT: every text marked N_("...") or Tr("...").
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/app/*.cpp ${SOURCE_DIR}/app/*.h
    ${SOURCE_DIR}/cli/*.cpp ${SOURCE_DIR}/cli/*.h
    ${SOURCE_DIR}/session/*.cpp ${SOURCE_DIR}/session/*.h
    ${SOURCE_DIR}/station/*.cpp ${SOURCE_DIR}/station/*.h
    ${SOURCE_DIR}/editing/*.cpp ${SOURCE_DIR}/editing/*.h
    ${SOURCE_DIR}/params/*.cpp ${SOURCE_DIR}/params/*.h
    ${SOURCE_DIR}/serial/*.cpp ${SOURCE_DIR}/serial/*.h
    ${SOURCE_DIR}/protocol/*.cpp ${SOURCE_DIR}/protocol/*.h
    ${SOURCE_DIR}/i18n/*.cpp ${SOURCE_DIR}/i18n/*.h)
list(SORT sources)
execute_process(
    COMMAND ${XGETTEXT} --language=C++ --from-code=UTF-8 -k --keyword=N_ --keyword=Tr
            --package-name=varnel --no-wrap --sort-by-file -o ${OUTPUT} ${sources}
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "xgettext failed (${status})")
endif()
