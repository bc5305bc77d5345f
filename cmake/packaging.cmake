# What the install lays out beside the programs and libraries (manual pages, the machine-wide
# registry file), and the Debian packages made of it:
#
#   cmake --build build/main --target deb    # build/main/deb/*.deb, for dpkg -i
#
# split as Debian splits libraries: libwren32-1 (the shared library), libwren32-dev (headers,
# the .so link, wren32.pc), libportprobe1 and libportprobe-dev (the same for libportprobe),
# and kestrel (the programs, their desktop entries, icons and manual pages, appsaver's
# catalogue and /etc/kestrel/registry.reg). cmake/make_debs.sh builds them with dpkg's own
# tools: dpkg-shlibdeps for the dependencies, dpkg-gencontrol, dpkg-deb.
include(GNUInstallDirs)

# The packages' maintainer: DEBFULLNAME and DEBEMAIL, as Debian's tools take them, when set.
if(DEFINED ENV{DEBEMAIL} AND DEFINED ENV{DEBFULLNAME})
    set(maintainer_default "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
    set(maintainer_default "Kestrel developers <kestrel-devel@example.org>")
endif()
set(KESTREL_PACKAGE_MAINTAINER "${maintainer_default}" CACHE STRING
    "Maintainer field of the Debian packages (name <address>)")
set(KESTREL_PACKAGE_VERSION "${PROJECT_VERSION}-1" CACHE STRING
    "Version of the Debian packages (upstream version - Debian revision)")
set(debian_dir ${PROJECT_BINARY_DIR}/debian-templates)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/control.in ${debian_dir}/control @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${debian_dir}/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${debian_dir}/copyright COPYONLY)

# One short manual page per program, compressed as Debian keeps them. The version in the
# page's header is the project's; the paths it names are filled in at install time.
set(KESTREL_ETC "@KESTREL_ETC@")
set(KESTREL_BIN "@KESTREL_BIN@")
set(KESTREL_DATA "@KESTREL_DATA@")
set(man_pages)
foreach(page IN ITEMS kestrel:console traywatch:traywatch kickoff:traywatch appsaver:appsaver)
    string(REPLACE ":" ";" page "${page}")
    list(GET page 0 program)
    list(GET page 1 component)
    set(source ${PROJECT_BINARY_DIR}/man/${program}.1)
    configure_file(${PROJECT_SOURCE_DIR}/doc/man/${program}.1 ${source} @ONLY)
    list(APPEND man_pages ${source})
    kestrel_install_filled(${source} ${CMAKE_INSTALL_MANDIR}/man1 ${program}.1.gz TRUE
        ${component})
endforeach()
add_custom_target(kestrel_man_pages ALL DEPENDS ${man_pages})

# The machine-wide registry file names the installed console for every user of the computer
# (traywatch opens it from there); the programs read it below each user's own registry file
# and never write it. Below the prefix /usr it is /etc/kestrel/registry.reg, elsewhere
# PREFIX/etc/kestrel/registry.reg (name it with the platform setting SystemRegistry).
install(CODE "set(kestrel_staging \"${PROJECT_BINARY_DIR}/registry-staging\")"
    COMPONENT console)
install(CODE [[
    if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
        set(kestrel_etc "/etc/kestrel")
    else()
        set(kestrel_etc "${CMAKE_INSTALL_PREFIX}/etc/kestrel")
    endif()
    set(kestrel_console "${CMAKE_INSTALL_PREFIX}/bin/kestrel")
    string(REPLACE "\\" "\\\\" kestrel_console "${kestrel_console}")
    string(REPLACE "\"" "\\\"" kestrel_console "${kestrel_console}")
    # A folder of this install's own: installs of one build made at the same time (to other
    # prefixes) must not write each other's file.
    string(RANDOM LENGTH 16 kestrel_install)
    set(kestrel_reg "${kestrel_staging}/${kestrel_install}/registry.reg")
    file(WRITE "${kestrel_reg}"
        "; Machine-wide keys of the Kestrel package, read below each user's own registry file.\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\NRV\\Kestrel plus\\CurrentVersion]\n"
        "\"ImagePath\"=sz:\"${kestrel_console}\"\n")
    file(INSTALL "${kestrel_reg}" DESTINATION "${kestrel_etc}"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(REMOVE_RECURSE "${kestrel_staging}/${kestrel_install}")
]] COMPONENT console)

find_program(KESTREL_DPKG_DEB dpkg-deb)
if(KESTREL_DPKG_DEB)
    add_custom_target(deb
        COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/make_debs.sh ${PROJECT_BINARY_DIR}
            ${PROJECT_BINARY_DIR}/deb
        USES_TERMINAL VERBATIM)
    foreach(target IN ITEMS kestrel traywatch kickoff appsaver wren32 portprobe
            kestrel_man_pages)
        if(TARGET ${target})
            add_dependencies(deb ${target})
        endif()
    endforeach()
endif()
