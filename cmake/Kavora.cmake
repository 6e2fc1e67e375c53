# Helpers shared by every folder: one static library per subsystem folder,
# one executable per program, one GoogleTest binary per test folder.

set(KAVORA_PCH_HEADER ${CMAKE_CURRENT_LIST_DIR}/KavoraPch.h)

# A small target that owns the precompiled Qt headers; the other targets
# reuse its compiled header instead of building their own.
add_library(KavoraPch STATIC ${CMAKE_CURRENT_LIST_DIR}/KavoraPch.cpp)
target_link_libraries(KavoraPch PUBLIC Qt6::Core)
target_precompile_headers(KavoraPch PRIVATE ${KAVORA_PCH_HEADER})

# clang stamps a precompiled header with the times of the headers in it and
# refuses it once they differ, as they do in another checkout that ccache
# hands the header to: the owners write theirs without the stamp.
function(kavora_pch_owner target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()
kavora_pch_owner(KavoraPch)

# AUTOMOC scans every source of a target and compiles the file it makes even
# where nothing needs moc (an empty file for most test programs), after the
# target's dependencies are built. Off where no source, nor the header beside
# one, declares a meta-object.
function(kavora_moc_where_needed target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} OUTPUT_VARIABLE path)
    cmake_path(REPLACE_EXTENSION path LAST_ONLY .h OUTPUT_VARIABLE header)
    foreach(file IN ITEMS ${path} ${header})
      if(EXISTS ${file})
        file(STRINGS ${file} declared REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
        if(declared)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

function(kavora_use_pch target)
  target_precompile_headers(${target} REUSE_FROM KavoraPch)
endfunction()

# kavora_library(<name> [SOURCES files...] [LIBS targets...] [PUBLIC targets...])
# Without SOURCES it takes every .cpp, .h and .qrc file in the calling folder
# but a program's main.cpp: a folder with two libraries lists the sources of
# each. LIBS are linked PRIVATE; PUBLIC holds what a header of the library
# includes, and the CMakeLists says which header beside it.
function(kavora_library name)
  kavora_static_library(${name} ${ARGN})
  target_link_libraries(${name} PUBLIC Qt6::Core)
  kavora_use_pch(${name})
endfunction()

# kavora_plain_library(<name> [SOURCES files...] [LIBS targets...] [PUBLIC targets...])
# The same without Qt and its precompiled headers, for the parts of programs
# started so often that loading Qt would be most of their time.
function(kavora_plain_library name)
  kavora_static_library(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
endfunction()

function(kavora_static_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PUBLIC" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kavora_library(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
      ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    list(REMOVE_ITEM ARG_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  add_library(Kavora::${name} ALIAS ${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} PUBLIC ${ARG_PUBLIC})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  kavora_moc_where_needed(${name})
  kavora_record_layer(${name})
endfunction()

# Sources include headers by their path from the top of the tree (and
# generated headers by theirs from the top of the build folder): both are
# on every target's include path (the top-level CMakeLists), so no library
# hands its own folder to those that link it.

# kavora_program(<name> SOURCES files... [LIBS targets...])
function(kavora_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Core ${ARG_LIBS})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  kavora_use_pch(${name})
  kavora_moc_where_needed(${name})
  kavora_record_layer(${name})
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/KavoraLayers.cmake)

find_package(GTest QUIET)

# Test code is compiled without optimisation and with the test framework's
# headers precompiled beside Qt's: the code under test lives in the
# libraries, which keep theirs, and a test batch then compiles in about half
# the time. Its own compiled header, as one made with optimisation is not
# valid without it.
if(GTest_FOUND)
  add_library(KavoraTestPch STATIC ${CMAKE_CURRENT_LIST_DIR}/KavoraPch.cpp)
  target_link_libraries(KavoraTestPch PUBLIC Qt6::Core GTest::gtest GTest::gmock)
  target_compile_options(KavoraTestPch PRIVATE -O0)
  target_precompile_headers(KavoraTestPch PRIVATE ${KAVORA_PCH_HEADER}
    ${CMAKE_CURRENT_LIST_DIR}/KavoraTestPch.h)
  kavora_pch_owner(KavoraTestPch)
endif()

# kavora_test_code(<target>): a test program or a library only tests link.
function(kavora_test_code target)
  target_compile_options(${target} PRIVATE -O0)
  target_precompile_headers(${target} REUSE_FROM KavoraTestPch)
endfunction()

# kavora_test(<name> [SOURCES files...] [LIBS targets...] [LABELS labels...]
#             [WEIGHT cores] [DISPLAY] [PROPERTIES name value...])
# Without SOURCES it takes every .cpp file in the calling folder. Tests run
# side by side; those labelled "serial" run alone (RUN_SERIAL), and their
# folder says why. WEIGHT is how many of ctest's -j slots each test takes
# (PROCESSORS): tests whose programs keep more than a core's share busy
# weigh more, so that few of them overlap on a machine with few cores.
# An end-to-end test with DISPLAY runs on a virtual X display of its own
# with a window manager (tests/e2e/Support/on-display).
function(kavora_test name)
  cmake_parse_arguments(ARG "DISPLAY" "WEIGHT" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  if(ARG_WEIGHT)
    list(APPEND ARG_PROPERTIES PROCESSORS ${ARG_WEIGHT})
  endif()
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} KavoraTestSupport GTest::gtest GTest::gmock)
  kavora_test_code(${name})
  kavora_moc_where_needed(${name})
  # End-to-end tests run side by side, each in a world of its own (its own
  # session bus, process table and a network with nothing but a loopback
  # device, so that nothing a test starts reaches another machine), and
  # each logs the processor time it took beside ctest's own timings.
  if("e2e" IN_LIST ARG_LABELS)
    set(isolation ${CMAKE_SOURCE_DIR}/tests/e2e/Support/run-isolated
      --cpu-log ${CMAKE_BINARY_DIR}/Testing/Temporary/E2ECpu.txt --own-network)
    if(ARG_DISPLAY)
      list(APPEND isolation ${CMAKE_SOURCE_DIR}/tests/e2e/Support/on-display)
    endif()
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${isolation}")
  endif()
  # The discovery's properties cannot carry a list of labels: several
  # labels (and RUN_SERIAL for "serial") go on the tests it found from a
  # script run after it.
  list(LENGTH ARG_LABELS label_count)
  if(label_count EQUAL 1)
    list(PREPEND ARG_PROPERTIES LABELS ${ARG_LABELS})
  elseif(label_count GREATER 1)
    set(after "LABELS \"${ARG_LABELS}\"")
    if("serial" IN_LIST ARG_LABELS)
      string(APPEND after " RUN_SERIAL TRUE")
    endif()
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${script} "set_tests_properties(\${${name}_TESTS} PROPERTIES ${after})\n")
  endif()
  # The listing runs before the tests, on a machine that may be busy with
  # others: a binary whose pages have to come back from a loaded disk can
  # take far longer than the default five seconds to list its tests, and a
  # listing that times out stops the whole run before any test. The bound
  # is only reached by a binary that hangs.
  if(ARG_PROPERTIES)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES ${ARG_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
  endif()
  if(label_count GREATER 1)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()
