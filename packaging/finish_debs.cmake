# Run by CPack after it has built the Debian packages (CPACK_POST_BUILD_SCRIPTS),
# with CPACK_PACKAGE_FILES naming them. Two things CPack's DEB generator
# cannot do are done here, each package unpacked and packed again:
#
# - Multi-Arch: same for the packages in CPACK_VARNEL_MULTI_ARCH_SAME (the
#   library and its development files may be installed for several
#   architectures at once: every file is in an architecture's directory or
#   the same for all);
# - no postinst/postrm in the packages of CPACK_VARNEL_LDCONFIG_BY_TRIGGER:
#   CPack writes scripts that call ldconfig for any package holding a shared
#   library, but those packages ship the "activate-noawait ldconfig" trigger,
#   which makes dpkg run ldconfig once for the whole run.
cmake_policy(VERSION 3.25)  # a script run by CPack starts with no policies set

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT deb MATCHES "\\.deb$")
        continue()
    endif()
    execute_process(COMMAND dpkg-deb --field ${deb} Package
        OUTPUT_VARIABLE package OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "finish_debs: cannot read ${deb}")
    endif()
    set(multi_arch OFF)
    set(drop_ldconfig OFF)
    if(package IN_LIST CPACK_VARNEL_MULTI_ARCH_SAME)
        set(multi_arch ON)
    endif()
    if(package IN_LIST CPACK_VARNEL_LDCONFIG_BY_TRIGGER)
        set(drop_ldconfig ON)
    endif()
    if(NOT multi_arch AND NOT drop_ldconfig)
        continue()
    endif()

    set(tree ${deb}.tree)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "finish_debs: cannot unpack ${deb}")
    endif()
    if(drop_ldconfig)
        foreach(script postinst postrm)
            if(EXISTS ${tree}/DEBIAN/${script})
                file(READ ${tree}/DEBIAN/${script} text)
                # Only a script that does nothing but run ldconfig goes.
                string(REGEX REPLACE "#![^\n]*\n" "" rest "${text}")
                string(REGEX REPLACE "[^\n]*ldconfig[^\n]*\n?" "" rest "${rest}")
                string(REGEX REPLACE "(set -e|fi|then|if[^\n]*|[ \t\n])" "" rest "${rest}")
                if(NOT rest STREQUAL "")
                    message(FATAL_ERROR "finish_debs: ${package}'s ${script} does more than "
                                        "run ldconfig:\n${text}")
                endif()
                file(REMOVE ${tree}/DEBIAN/${script})
            endif()
        endforeach()
    endif()
    if(multi_arch)
        file(READ ${tree}/DEBIAN/control control)
        if(NOT control MATCHES "(^|\n)Multi-Arch:")
            string(REGEX REPLACE "(^|\n)Architecture:" "\\1Multi-Arch: same\nArchitecture:"
                   control "${control}")
            if(NOT control MATCHES "(^|\n)Multi-Arch: same\n")
                message(FATAL_ERROR "finish_debs: ${package}'s control has no Architecture")
            endif()
            file(WRITE ${tree}/DEBIAN/control "${control}")
        endif()
    endif()
    execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${tree} ${deb}
        OUTPUT_QUIET RESULT_VARIABLE failed)
    file(REMOVE_RECURSE ${tree})
    if(failed)
        message(FATAL_ERROR "finish_debs: cannot pack ${deb} again")
    endif()
    message(STATUS "finish_debs: ${package}: Multi-Arch same ${multi_arch}, "
                   "ldconfig scripts dropped ${drop_ldconfig}")
endforeach()
