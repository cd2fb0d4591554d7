# Checks the dynamic symbol table of a binary: the thirteen protocol names
# must all be defined there, and nothing else may be.
#   cmake -DNM=<nm> -DBINARY=<file> [-DMODULE_ARCHIVE=<libvarnel_protocol.a>]
#         -P check_exports.cmake
# With MODULE_ARCHIVE, only symbols that the protocol archive defines count
# as "else": a program also exports symbols of its own (data that shared
# libraries refer to), which are no business of the protocol module.
set(expected
    ChangeCharstr2Hexstr CmdAnalysisy CombineHexChar GET_PARAM_CMD HexStringFilter LRC
    SET_PARAM_CMD SplitString UartReviceAnalysis getMTKCmd getRespCMD myAscToHex
    qzv_lrc_check_test)

# Names from "<address> <type> <name>" lines, any @version dropped.
function(defined_names out)
    execute_process(COMMAND ${NM} ${ARGN} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${NM} ${ARGN} failed")
    endif()
    string(REPLACE "\n" ";" lines "${listing}")
    set(names)
    foreach(line IN LISTS lines)
        if(line MATCHES "^[0-9a-fA-F]+ +[A-Za-z] +([^@ ]+)")
            list(APPEND names ${CMAKE_MATCH_1})
        endif()
    endforeach()
    set(${out} ${names} PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${NM} -D --defined-only ${BINARY})
defined_names(found -D --defined-only ${BINARY})

if(MODULE_ARCHIVE)
    defined_names(module --defined-only --extern-only ${MODULE_ARCHIVE})
    set(outside ${found})
    list(REMOVE_ITEM outside ${module})
    if(outside)
        list(REMOVE_ITEM found ${outside})
    endif()
endif()

list(REMOVE_DUPLICATES found)
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
    set(missing ${expected})
    list(REMOVE_ITEM missing ${found})
    set(extra ${found})
    list(REMOVE_ITEM extra ${expected})
    message(FATAL_ERROR "exports of ${BINARY} differ\n  missing: ${missing}\n  extra: ${extra}")
endif()
message(STATUS "exactly the thirteen protocol names are exported")
