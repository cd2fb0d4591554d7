# Fails, naming each file and line, when a folder includes a header of a
# folder above it, or when the window links the command line's library.
# SOURCE_DIR: the source tree; APP_LINKS: a file naming, one a line, every
# library the window's targets link.
cmake_minimum_required(VERSION 3.25)

# folder -> the folders whose headers it must not include
set(below_session protocol params editing descriptions journal serial os i18n devsim)
set(forbidden_session cli station app)
set(forbidden_station cli app)
set(forbidden_app cli)
set(forbidden_cli app)
set(forbidden_lower session station cli app)

set(failures)

function(check_folder folder)
    set(forbidden ${ARGN})
    list(JOIN forbidden "|" alternatives)
    file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
        ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
    foreach(file ${files})
        file(STRINGS ${SOURCE_DIR}/${file} lines
            REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${alternatives})/")
        foreach(line ${lines})
            string(STRIP "${line}" line)
            list(APPEND failures "${file}: ${line}")
        endforeach()
    endforeach()
    set(failures ${failures} PARENT_SCOPE)
endfunction()

check_folder(session ${forbidden_session})
check_folder(station ${forbidden_station})
check_folder(app ${forbidden_app})
check_folder(cli ${forbidden_cli})
foreach(folder ${below_session})
    check_folder(${folder} ${forbidden_lower})
endforeach()

file(STRINGS ${APP_LINKS} app_links)
foreach(library varnel_cli varnel_cli_text)
    if(library IN_LIST app_links)
        list(APPEND failures "app/: the window links ${library}")
    endif()
endforeach()

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "A folder reaches a folder above it:\n  ${text}")
endif()
