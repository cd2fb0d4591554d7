# Extracts the message template from the sources (as po/extract.cmake
# does), then checks each <lang>.po of po/ against it: every message id of
# the template has a translation that is neither empty nor fuzzy
# (msgcmp), the catalog holds no untranslated or fuzzy entry at all, and it
# compiles with msgfmt's format checks.
get_filename_component(MSG_DIR ${MSGFMT} DIRECTORY)
find_program(MSGCMP msgcmp HINTS ${MSG_DIR} REQUIRED)
find_program(MSGATTRIB msgattrib HINTS ${MSG_DIR} REQUIRED)
set(pot ${WORK_DIR}/varnel-check.pot)
execute_process(COMMAND ${CMAKE_COMMAND} -DXGETTEXT=${XGETTEXT} -DSOURCE_DIR=${SOURCE_DIR}
                        -DOUTPUT=${pot} -P ${SOURCE_DIR}/po/extract.cmake
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the template could not be extracted")
endif()
file(STRINGS ${pot} ids ENCODING UTF-8 REGEX "^msgid \"..*\"")
list(LENGTH ids count)
if(count LESS 40)
    message(FATAL_ERROR "the template holds only ${count} texts: the extraction missed the sources")
endif()
set(failed FALSE)
foreach(language ${LANGUAGES})
    set(po ${SOURCE_DIR}/po/${language}.po)
    execute_process(COMMAND ${MSGCMP} ${po} ${pot} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(SEND_ERROR "${language}.po lacks translations of source texts (above)")
        set(failed TRUE)
    endif()
    foreach(kind untranslated only-fuzzy)
        execute_process(COMMAND ${MSGATTRIB} --${kind} --no-obsolete ${po}
                        OUTPUT_VARIABLE entries RESULT_VARIABLE status)
        if(NOT status EQUAL 0 OR NOT entries STREQUAL "")
            message(SEND_ERROR "${language}.po has ${kind} entries:\n${entries}")
            set(failed TRUE)
        endif()
    endforeach()
    execute_process(COMMAND ${MSGFMT} --check --statistics -o /dev/null ${po}
                    RESULT_VARIABLE status ERROR_VARIABLE statistics)
    message(STATUS "${language}.po: ${statistics}")
    if(NOT status EQUAL 0)
        message(SEND_ERROR "${language}.po does not compile")
        set(failed TRUE)
    endif()
endforeach()
if(failed)
    message(FATAL_ERROR "catalog check failed")
endif()
