# The thirteen protocol functions that leave the module under their plain
# names, and the helpers that export them from a shared library or from an
# executable. Everything else of the module stays hidden.
set_property(GLOBAL PROPERTY VARNEL_PROTOCOL_EXPORTS
    ChangeCharstr2Hexstr
    CmdAnalysisy
    CombineHexChar
    GET_PARAM_CMD
    HexStringFilter
    LRC
    SET_PARAM_CMD
    SplitString
    UartReviceAnalysis
    getMTKCmd
    getRespCMD
    myAscToHex
    qzv_lrc_check_test)

# Writes a linker version script that makes the exported names global and
# every other symbol local (std:: instantiations included).
function(varnel_write_protocol_version_script path)
    get_property(names GLOBAL PROPERTY VARNEL_PROTOCOL_EXPORTS)
    set(body "{\n  global:\n")
    foreach(name IN LISTS names)
        string(APPEND body "    ${name};\n")
    endforeach()
    string(APPEND body "  local:\n    *;\n};\n")
    file(CONFIGURE OUTPUT "${path}" CONTENT "${body}" @ONLY)
endfunction()

# Makes an executable export exactly the thirteen names in its dynamic symbol
# table, as the program must for outside callers. The target has to link
# varnel_protocol itself (directly or through another library); the names are
# also marked undefined so that the archive members holding functions the
# program never calls are linked in.
function(varnel_export_protocol_symbols target)
    get_property(names GLOBAL PROPERTY VARNEL_PROTOCOL_EXPORTS)
    foreach(name IN LISTS names)
        target_link_options(${target} PRIVATE
            "LINKER:--undefined=${name}"
            "LINKER:--export-dynamic-symbol=${name}")
    endforeach()
    # Without it the linker also exports the program's copies of std::
    # template code that the toolkit's libraries use as well.
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}-exports.map")
    varnel_write_protocol_version_script("${script}")
    target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
endfunction()
