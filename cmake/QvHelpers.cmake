# Warning flags shared by every target of the suite.
function(qv_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align
                                             -Wunused -Woverloaded-virtual -Wnull-dereference
                                             -Wimplicit-fallthrough)
    if(QV_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# qv_hide_symbols(target...): compiled with hidden visibility, so that only what support/export.h marks
# QV_VISIBLE can leave a shared library the code goes into.
function(qv_hide_symbols)
    set_target_properties(${ARGN} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# qv_add_library(name [STATIC|SHARED] [HIDDEN] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A library folder holds include/<name>/ (public), src/ (private) and tests/.
# A shared library shows its exports and nothing else: hidden visibility, and the static libraries linked
# into it kept private (--exclude-libs). HIDDEN gives a static library that goes into one the same
# visibility.
function(qv_add_library name kind)
    cmake_parse_arguments(ARG "HIDDEN" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    add_library(${name} ${kind} ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    qv_set_warnings(${name})
    if(kind STREQUAL "SHARED" OR ARG_HIDDEN)
        qv_hide_symbols(${name})
    endif()
    if(kind STREQUAL "SHARED")
        target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
    endif()
endfunction()

# qv_sources_digest(target header NAME whose files...): the generated header (in the folder "generated" of
# the current binary folder, on the target's include path) defining NAME as a digest of the files, remade at
# build time whenever one of them changes (cmake/source_digest.cmake). "whose" names them in the build's log.
function(qv_sources_digest target header name whose)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
    add_custom_command(OUTPUT ${dir}/${header}
        COMMAND ${CMAKE_COMMAND} -DOUTPUT=${dir}/${header} -DNAME=${name} "-DFILES=${ARGN}"
                -P ${CMAKE_SOURCE_DIR}/cmake/source_digest.cmake
        DEPENDS ${ARGN} ${CMAKE_SOURCE_DIR}/cmake/source_digest.cmake
        COMMENT "Digest of ${whose} sources" VERBATIM)
    target_sources(${target} PRIVATE ${dir}/${header})
    target_include_directories(${target} PRIVATE ${dir})
endfunction()

# qv_paths_header(target NAME value [NAME value]...): folders and files of the build that a test or benchmark
# names, as string macros in a header of the target's own, "qv_paths.h", which the sources that use them
# include. Not compile definitions: those would put the clone's absolute paths into every source's command
# line, and a compiler cache would then miss on every source of the target in a clone at another path.
function(qv_paths_header target)
    get_target_property(made ${target} QV_PATHS_HEADER)
    if(NOT made)
        set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths)
        file(GENERATE OUTPUT ${dir}/qv_paths.h
             CONTENT "#pragma once\n$<JOIN:$<TARGET_GENEX_EVAL:${target},$<TARGET_PROPERTY:${target},QV_PATHS>>,\n>\n")
        target_include_directories(${target} PRIVATE ${dir})
        set_target_properties(${target} PROPERTIES QV_PATHS_HEADER ON)
    endif()
    set(args ${ARGN})
    while(args)
        list(POP_FRONT args name value)
        set_property(TARGET ${target} APPEND PROPERTY QV_PATHS "#define ${name} \"${value}\"")
    endwhile()
endfunction()

# qv_add_test(name SOURCES ... LIBS ... [LABELS unit|integration|wine|threads] [WINE_PREFIX] [ENVIRONMENT VAR=value])
# One label only: test discovery takes the properties as one flat list, so a second label would be read as a
# property's name and the tests would lose their environment. Label "wine" marks an integration test program
# driven through Wine itself: CI runs it in the default preset only, since Wine's own processes are not what
# the sanitizers check.
# One GoogleTest binary per library; each TEST is registered with CTest on its own, or, with
# QV_TEST_PER_PROGRAM (no preset sets it yet: see docs/ci.md), the whole program is one CTest test.
# WINE_PREFIX: the tests may read a real prefix made by wineboot from the environment variable
# QV_WINE_PREFIX (made once per build tree, before the first test that needs it).
# The same folder is also the compile definition QV_WINE_PREFIX_DIR. ENVIRONMENT: one variable that the
# tests get in place of QV_WINE_PREFIX (CTest's environment list does not survive test discovery).
function(qv_add_test name)
    if(NOT QV_TESTS OR QV_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "WINE_PREFIX" "" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    if(NOT ARG_LABELS)
        set(ARG_LABELS unit)
    endif()
    list(LENGTH ARG_LABELS label_count)
    if(label_count GREATER 1)
        message(FATAL_ERROR "qv_add_test(${name}): one label only, not ${ARG_LABELS}")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    # Test code is compiled without optimisation in every preset: it does little work of its own, and an
    # optimising build of GoogleTest's templates costs CI nearly twice the compile time. The code under
    # test keeps its preset's flags.
    target_compile_options(${name} PRIVATE -O0)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    qv_paths_header(${name} QV_TEST_DATA_DIR "${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
                            QV_BIN_DIR "${CMAKE_BINARY_DIR}/bin"
                            QV_WINE_PREFIX_DIR "${QV_WINE_PREFIX_DIR}")
    qv_set_warnings(${name})
    # A preset that does not run the Wine-driven programs need not build them (QV_WINE_TESTS=OFF). Nor may it
    # register them: test discovery of a program that was never built leaves a "_NOT_BUILT" test without the
    # program's label, which no label filter removes and which always fails.
    if("wine" IN_LIST ARG_LABELS AND NOT QV_WINE_TESTS)
        set_property(TARGET ${name} PROPERTY EXCLUDE_FROM_ALL TRUE)
        return()
    endif()
    set(environment "QV_WINE_PREFIX=${QV_WINE_PREFIX_DIR}")
    if(ARG_ENVIRONMENT)
        set(environment "${ARG_ENVIRONMENT}")
    endif()
    set(props LABELS "${ARG_LABELS}" ENVIRONMENT "${environment}")
    if(ARG_WINE_PREFIX)
        list(APPEND props FIXTURES_REQUIRED wine_prefix)
    endif()
    if(QV_TEST_PER_PROGRAM)
        # One process runs every case of the program: a sanitizer's start and its leak check at exit are
        # paid once, not once per case.
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES ${props})
    else()
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
    endif()
    # Tests of threaded code (label "threads") are also built by the target threads_tests, which the
    # ThreadSanitizer preset builds alone.
    if("threads" IN_LIST ARG_LABELS)
        if(NOT TARGET threads_tests)
            add_custom_target(threads_tests)
        endif()
        add_dependencies(threads_tests ${name})
    endif()
endfunction()

# qv_add_gui_test(name [PROGRAM target] [SOURCES ...] [LIBS ...] [INCLUDES ...] [DEPENDS ...] [COMMAND ...]
#                 [SCREEN geometry] [TIMEOUT seconds] [LABELS ...] [WINE_PREFIX] [LEAK_CHECK])
# A window test on an X display of its own (Xvfb), registered with CTest as `name` (label gui unless LABELS says otherwise; its
# limit TIMEOUT seconds, never below 600). With SOURCES it builds PROGRAM (name_test unless named) from them and the window
# tests' main and helpers (uikit/tests), without optimisation, linked with LIBS, GoogleTest and X11, and runs it; with COMMAND it
# runs that instead (a script driving built programs). SCREEN sets Xvfb's screen ("1024x768x24").
# WINE_PREFIX hands the build's shared prefix over as QV_WINE_PREFIX. Under the sanitizers leaks are not
# reported (GTK, Pango and fontconfig keep their caches until the process ends: not leaks of ours) unless
# LEAK_CHECK.
function(qv_add_gui_test name)
    if(NOT QV_TESTS OR QV_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "WINE_PREFIX;LEAK_CHECK" "PROGRAM;SCREEN;TIMEOUT"
                          "SOURCES;LIBS;INCLUDES;DEPENDS;COMMAND;LABELS" ${ARGN})
    # A display of the test's own that never resets: scripts/with-display (why not xvfb-run -a: docs/ci.md).
    find_program(QV_XVFB Xvfb REQUIRED)
    set(xvfb sh ${CMAKE_SOURCE_DIR}/scripts/with-display)
    if(ARG_SCREEN)
        list(APPEND xvfb -s "-screen 0 ${ARG_SCREEN}")
    endif()
    if(ARG_SOURCES)
        if(NOT ARG_PROGRAM)
            set(ARG_PROGRAM ${name}_test)
        endif()
        find_package(X11 REQUIRED)
        add_executable(${ARG_PROGRAM} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/uikit/tests/gui_main.cpp
                                      ${CMAKE_SOURCE_DIR}/uikit/tests/gui_support.cpp)
        target_include_directories(${ARG_PROGRAM} PRIVATE ${CMAKE_SOURCE_DIR}/uikit/tests
                                                          ${CMAKE_SOURCE_DIR}/support/tests ${ARG_INCLUDES})
        target_link_libraries(${ARG_PROGRAM} PRIVATE ${ARG_LIBS} GTest::gtest X11::X11)
        # As every test program (qv_add_test): the code under test keeps its preset's flags.
        target_compile_options(${ARG_PROGRAM} PRIVATE -O0)
        qv_set_warnings(${ARG_PROGRAM})
        if(ARG_DEPENDS)
            add_dependencies(${ARG_PROGRAM} ${ARG_DEPENDS})
        endif()
        add_test(NAME ${name} COMMAND ${xvfb} $<TARGET_FILE:${ARG_PROGRAM}>)
    else()
        add_test(NAME ${name} COMMAND ${xvfb} ${ARG_COMMAND})
    endif()
    if(NOT ARG_LABELS)
        set(ARG_LABELS gui)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    # The limit only ends a test that hangs. A window test at a load of 40 on eight cores took four times
    # its quiet time (tesseract, Xvfb and the program sharing the cores), so no window test is cut off before
    # ten minutes: a test is judged by what it waits for, never by how long the machine took.
    if(ARG_TIMEOUT LESS 600)
        set(ARG_TIMEOUT 600)
    endif()
    set(environment "")
    if(ARG_WINE_PREFIX)
        list(APPEND environment "QV_WINE_PREFIX=${QV_WINE_PREFIX_DIR}")
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix)
    endif()
    if(QV_SANITIZE AND NOT ARG_LEAK_CHECK)
        list(APPEND environment "ASAN_OPTIONS=detect_leaks=0")
    endif()
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
    if(environment)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
    endif()
endfunction()

# qv_add_fuzzer(name SOURCES ... LIBS ...): a libFuzzer target, run briefly on its corpus by CTest.
function(qv_add_fuzzer name)
    if(NOT QV_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
    set(work ${CMAKE_CURRENT_BINARY_DIR}/corpus-work/${name})
    add_test(NAME fuzz.${name}
             COMMAND ${CMAKE_COMMAND} -E env ${CMAKE_CURRENT_SOURCE_DIR}/run-fuzzer.sh
                     $<TARGET_FILE:${name}> ${corpus} ${work} $ENV{QV_FUZZ_SECONDS})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600)
    # The fuzz preset builds only this target: the fuzzers and the libraries they link, not the programs.
    if(NOT TARGET fuzz_targets)
        add_custom_target(fuzz_targets)
    endif()
    add_dependencies(fuzz_targets ${name})
endfunction()

# qv_add_bench(name SOURCES ... LIBS ...): a Google Benchmark program; never part of the test run.
function(qv_add_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
    qv_set_warnings(${name})
endfunction()

# qv_exclude_gui_tests(dir): every target named *_gui_test under dir stays out of "all". The window programs'
# tests are many and slow to compile; a preset that does not run them need not build them.
function(qv_exclude_gui_tests dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        if(target MATCHES "_gui_test$")
            set_property(TARGET ${target} PROPERTY EXCLUDE_FROM_ALL TRUE)
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        qv_exclude_gui_tests(${subdir})
    endforeach()
endfunction()
