# Writes OUTPUT, a header holding the report page's style sheet (STYLE) and
# drawing script (SCRIPT) as raw string literals, so that the program
# carries them and needs no file beside it at run time.
cmake_minimum_required(VERSION 3.25)

set(delimiter "varnel_asset")
set(text "// Generated from ${STYLE} and ${SCRIPT}; edit those.\n#pragma once\n\n")
foreach(pair "kReportPageStyle;${STYLE}" "kReportPageScript;${SCRIPT}")
    list(GET pair 0 name)
    list(GET pair 1 file)
    file(READ ${file} content)
    string(FIND "${content}" ")${delimiter}\"" clash)
    if(NOT clash EQUAL -1)
        message(FATAL_ERROR "${file} holds the literal's end )${delimiter}\"")
    endif()
    string(APPEND text "inline constexpr char ${name}[] = R\"${delimiter}(${content})${delimiter}\";\n")
endforeach()
file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
