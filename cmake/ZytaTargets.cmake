# Common settings for the project's own targets: warnings (errors with ZYTA_WERROR),
# sanitizers, hidden symbols for shared libraries (only the names a library exports on purpose
# are visible).

# The project's scripts and CI turn warnings into errors; a packager's or user's build with
# another compiler or optimisation level must not fail on a warning those did not see.
option(ZYTA_WERROR "Treat warnings in the project's own code as errors" OFF)
set(ZYTA_WARNINGS -Wall -Wextra -Wpedantic)
if(ZYTA_WERROR)
    list(APPEND ZYTA_WARNINGS -Werror)
endif()

set(ZYTA_SANITIZER_FLAGS "")
if(ZYTA_SANITIZE STREQUAL "address")
    set(ZYTA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
                             -fno-omit-frame-pointer)
elseif(ZYTA_SANITIZE STREQUAL "thread")
    set(ZYTA_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT ZYTA_SANITIZE STREQUAL "")
    message(FATAL_ERROR "ZYTA_SANITIZE must be empty, 'address' or 'thread', not '${ZYTA_SANITIZE}'")
endif()
# Fuzzers (libFuzzer) need clang; everything is built with coverage for them, and with
# AddressSanitizer and UBSan so that a fault stops the run. scripts/fuzz.sh sets this up.
option(ZYTA_BUILD_FUZZERS "Build the libFuzzer fuzzers (clang only)" OFF)
if(ZYTA_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "ZYTA_BUILD_FUZZERS needs clang (CC=clang CXX=clang++)")
    endif()
    list(APPEND ZYTA_SANITIZER_FLAGS -fsanitize=fuzzer-no-link,address,undefined
                                     -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    # The fuzz build looks for faults, not warnings: clang's own warnings stay warnings.
    list(REMOVE_ITEM ZYTA_WARNINGS -Werror)
endif()
if(ZYTA_SANITIZER_FLAGS)
    add_compile_options(${ZYTA_SANITIZER_FLAGS})
    add_link_options(${ZYTA_SANITIZER_FLAGS})
endif()

# zyta_target_defaults(target): our warnings, and hidden visibility for libraries.
function(zyta_target_defaults target)
    target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:C,CXX>:${ZYTA_WARNINGS}>)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
        set_target_properties(${target} PROPERTIES
            C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
            VISIBILITY_INLINES_HIDDEN ON)
        # (The fuzz build's sanitizer runtime lives in the fuzzer program itself.)
        if(NOT ZYTA_BUILD_FUZZERS)
            target_link_options(${target} PRIVATE -Wl,--no-undefined)
        endif()
    endif()
endfunction()

# zyta_add_test(name SOURCES ... LIBS ... [LABELS ...]): one GoogleTest executable per
# module, registered with CTest test by test.
function(zyta_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    zyta_target_defaults(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                                          Threads::Threads)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    # Tests look for the project's binaries and fixtures through these.
    target_compile_definitions(${name} PRIVATE
        ZYTA_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
        ZYTA_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN/../bin")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${ARG_LABELS}" ${ARG_PROPERTIES})
endfunction()

# zyta_add_fuzzer(name SOURCES ... LIBS ...): a libFuzzer program in build-fuzz/fuzz/ (only in
# the fuzz build; scripts/fuzz.sh runs it). Its corpus is replayed by the module's tests.
function(zyta_add_fuzzer name)
    if(NOT ZYTA_BUILD_FUZZERS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz
                                             INSTALL_RPATH "$ORIGIN/../bin")
endfunction()
