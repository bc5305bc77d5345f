# Build helpers shared by every folder.

# Compile options of our own code: warnings on and fatal, the sanitizers when asked for.
# Two-digit years are part of the log and date formats, so -Wformat-y2k stays off.
add_library(kestrel_options INTERFACE)
target_compile_options(kestrel_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wnull-dereference -Wformat=2 -Wno-format-y2k -Werror)
target_compile_definitions(kestrel_options INTERFACE _GNU_SOURCE)
# g++ 12 at -O3 takes std::string's own copies for overlapping ones (fixed in g++ 13).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(kestrel_options INTERFACE -Wno-restrict)
endif()
if(KESTREL_SANITIZE)
    target_compile_options(kestrel_options INTERFACE
        -fsanitize=${KESTREL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(kestrel_options INTERFACE -fsanitize=${KESTREL_SANITIZE})
endif()
# Fuzz builds give every library libFuzzer's coverage hooks; the targets link the fuzzer itself.
if(KESTREL_BUILD_FUZZ)
    target_compile_options(kestrel_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
# Plain builds are hardened as Debian builds its packages: the flags dpkg-buildflags gives with
# every hardening feature on (stack protector, format checks, fortify, RELRO, bind now; PIE is
# the compiler's default). Its optimisation, debug and prefix-map flags are left to the build
# type and the caller, so that ccache keys stay the same in every clone.
if(NOT KESTREL_SANITIZE AND NOT KESTREL_BUILD_FUZZ)
    find_program(KESTREL_DPKG_BUILDFLAGS dpkg-buildflags)
endif()
option(KESTREL_HARDENING "Build with the hardening flags of dpkg-buildflags" ON)
if(KESTREL_HARDENING AND KESTREL_DPKG_BUILDFLAGS AND NOT KESTREL_SANITIZE AND NOT KESTREL_BUILD_FUZZ)
    foreach(kind IN ITEMS CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${KESTREL_DPKG_BUILDFLAGS} --get ${kind}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
            COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|f(file|debug|macro)-prefix-map=.*)$")
        if(kind STREQUAL "LDFLAGS")
            target_link_options(kestrel_options INTERFACE ${flags})
        else()
            target_compile_options(kestrel_options INTERFACE ${flags})
        endif()
    endforeach()
endif()
find_package(Threads REQUIRED)
target_link_libraries(kestrel_options INTERFACE Threads::Threads)

# kestrel_library(<folder> SOURCES ... [DEPENDS ...])
# One static, position-independent library per source folder, named kestrel_<folder>; its
# headers are included as "<folder>/<file>.h" from the top of the tree.
function(kestrel_library folder)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_library(kestrel_${folder} STATIC ${ARG_SOURCES})
    target_include_directories(kestrel_${folder} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(kestrel_${folder} PUBLIC kestrel_options ${ARG_DEPENDS})
endfunction()

# kestrel_test(<name> SOURCES ... [DEPENDS ...] [LABELS ...] [TIMEOUT s])
# A GoogleTest program; each test case becomes one CTest test and runs in its own process
# with a fresh private Root (see tests/support/test_main.cpp).
function(kestrel_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPENDS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    # The AddressSanitizer run builds only the test programs (target kestrel_tests).
    set_property(GLOBAL APPEND PROPERTY KESTREL_TEST_TARGETS ${name})
    if("threads" IN_LIST ARG_LABELS)
        # The ThreadSanitizer run builds only these (target kestrel_thread_tests).
        set_property(GLOBAL APPEND PROPERTY KESTREL_THREAD_TEST_TARGETS ${name})
    endif()
    target_link_libraries(${name} PRIVATE kestrel_test_support ${ARG_DEPENDS})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    list(LENGTH ARG_LABELS label_count)
    if(label_count LESS_EQUAL 1)
        gtest_discover_tests(${name}
            DISCOVERY_TIMEOUT 60
            PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
    else()
        # gtest_discover_tests flattens a list-valued property into separate arguments, so
        # several labels are set by a script that ctest runs after the discovered tests are
        # defined (TEST_LIST names them).
        gtest_discover_tests(${name}
            DISCOVERY_TIMEOUT 60
            TEST_LIST ${name}_TESTS
            PROPERTIES TIMEOUT ${ARG_TIMEOUT})
        set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
        file(WRITE "${labels_file}"
            "foreach(test IN LISTS ${name}_TESTS)\n"
            "    set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${ARG_LABELS}\")\n"
            "endforeach()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
    endif()
endfunction()
