# The installed paths that pages and desktop entries name, as the install lays them out below
# the prefix given at install time (cmake --install --prefix): the configuration directory is
# /etc/kestrel for the prefix /usr, PREFIX/etc/kestrel elsewhere, as the programs look for it.
set(kestrel_install_paths [[
    if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
        set(kestrel_etc "/etc/kestrel")
    else()
        set(kestrel_etc "${CMAKE_INSTALL_PREFIX}/etc/kestrel")
    endif()
]])
string(APPEND kestrel_install_paths
    "cmake_path(SET kestrel_prefix NORMALIZE \"\${CMAKE_INSTALL_PREFIX}\")\n"
    "set(kestrel_bin \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")\n"
    "set(kestrel_data \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/kestrel\")\n")

# Fills the installed paths into a template (@KESTREL_ETC@, @KESTREL_BIN@, @KESTREL_DATA@) at
# install time (@KESTREL_PREFIX@ too) and installs the result to DESTINATION (below the prefix),
# gzipped when PACK.
function(kestrel_install_filled template destination name pack component)
    # Decided here: install scripts run without the project's policies.
    set(kestrel_prepare "")
    if(pack)
        # A manual page may break a long path after any "/" (troff's \: marks the places).
        set(kestrel_prepare [[
        foreach(kestrel_path IN ITEMS kestrel_etc kestrel_bin kestrel_data)
            string(REPLACE "/" "/\\:" ${kestrel_path} "${${kestrel_path}}")
        endforeach()]])
        set(kestrel_finish "execute_process(COMMAND gzip -9n -c \"\${kestrel_staged}/${name}.in\"
            OUTPUT_FILE \"\${kestrel_staged}/${name}\" RESULT_VARIABLE kestrel_packed)
        if(NOT kestrel_packed EQUAL 0)
            message(FATAL_ERROR \"gzip ${name}: \${kestrel_packed}\")
        endif()")
    else()
        set(kestrel_finish
            "file(RENAME \"\${kestrel_staged}/${name}.in\" \"\${kestrel_staged}/${name}\")")
    endif()
    install(CODE "${kestrel_install_paths}${kestrel_prepare}
        file(READ \"${template}\" kestrel_text)
        string(REPLACE \"@KESTREL_ETC@\" \"\${kestrel_etc}\" kestrel_text \"\${kestrel_text}\")
        string(REPLACE \"@KESTREL_BIN@\" \"\${kestrel_bin}\" kestrel_text \"\${kestrel_text}\")
        string(REPLACE \"@KESTREL_DATA@\" \"\${kestrel_data}\" kestrel_text \"\${kestrel_text}\")
        string(REPLACE \"@KESTREL_PREFIX@\" \"\${kestrel_prefix}\" kestrel_text \"\${kestrel_text}\")
        string(RANDOM LENGTH 16 kestrel_install)
        set(kestrel_staged \"${PROJECT_BINARY_DIR}/fill-staging/\${kestrel_install}\")
        file(MAKE_DIRECTORY \"\${kestrel_staged}\")
        file(WRITE \"\${kestrel_staged}/${name}.in\" \"\${kestrel_text}\")
        ${kestrel_finish}
        file(INSTALL \"\${kestrel_staged}/${name}\"
            DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\"
            FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        file(REMOVE_RECURSE \"\${kestrel_staged}\")
    " COMPONENT ${component})
endfunction()
