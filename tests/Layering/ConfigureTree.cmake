# cmake -DTREE_CASE=<case> -DEXPECT=pass|fail -DKAVORA_CMAKE_DIR=... -DWORK_DIR=...
#       -DGENERATOR=... -DCXX=... -DQT_DIR=... -P ConfigureTree.cmake
#
# Writes a tree of one library per folder (a shared one in CommonSources,
# one each in KavoraSync, Kavora and KavoraMonitor, a test library that
# links across the programs as tests may, a stand-in), varies one link or
# list by TREE_CASE, and configures it with the project's helpers.

set(tree ${WORK_DIR}/tree)
file(REMOVE_RECURSE ${WORK_DIR})

function(library folder name links)
  string(MAKE_C_IDENTIFIER ${name} id)
  file(WRITE ${tree}/${folder}/${name}.h "#pragma once\nint ${id}();\n")
  file(WRITE ${tree}/${folder}/${name}.cpp "#include \"${name}.h\"\nint ${id}() { return 1; }\n")
  file(WRITE ${tree}/${folder}/CMakeLists.txt "kavora_library(${name} LIBS ${links})\n")
endfunction()

set(folders CommonSources/Shared KavoraSync/Engine Kavora/Models KavoraMonitor/Quota tests/Engine StandIns/Peer)
set(shared_links "")
set(monitor_links "Shared")
set(allow "")
if(TREE_CASE STREQUAL "cross")
  set(monitor_links "Shared SyncEngine")
elseif(TREE_CASE STREQUAL "cross_alias")
  set(monitor_links "Shared Kavora::SyncEngine")
elseif(TREE_CASE STREQUAL "shared_up")
  set(shared_links "AppModels")
elseif(TREE_CASE STREQUAL "allowed")
  set(monitor_links "Shared SyncEngine")
  set(allow "kavora_allow_cross_link(MonitorQuota SyncEngine REASON \"the quota reader has not moved yet\")\n")
elseif(TREE_CASE STREQUAL "allowed_no_reason")
  set(monitor_links "Shared SyncEngine")
  set(allow "kavora_allow_cross_link(MonitorQuota SyncEngine)\n")
elseif(TREE_CASE STREQUAL "missing_folder")
  list(APPEND folders KavoraSync/Trasnfer)
elseif(NOT TREE_CASE STREQUAL "clean")
  message(FATAL_ERROR "unknown case ${TREE_CASE}")
endif()

library(CommonSources/Shared Shared "${shared_links}")
library(KavoraSync/Engine SyncEngine "Shared")
library(Kavora/Models AppModels "Shared")
library(KavoraMonitor/Quota MonitorQuota "${monitor_links}")
# Tests and stand-ins link what they exercise, across the programs.
library(tests/Engine EngineTestSupport "SyncEngine AppModels MonitorQuota")
library(StandIns/Peer StandInPeer "SyncEngine")
list(JOIN folders "\n  " folder_list)
file(WRITE ${tree}/CMakeLists.txt
  "cmake_minimum_required(VERSION 3.25)\n"
  "project(LayeringTree LANGUAGES CXX)\n"
  "set(CMAKE_AUTOMOC ON)\n"
  "find_package(Qt6 REQUIRED COMPONENTS Core)\n"
  "include(${KAVORA_CMAKE_DIR}/Kavora.cmake)\n"
  "${allow}"
  "kavora_add_folders(\n  ${folder_list}\n)\n")

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DQt6_DIR=${QT_DIR}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(said "${out}${err}")

if(EXPECT STREQUAL "pass")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring the ${TREE_CASE} tree failed:\n${said}")
  endif()
  return()
endif()
if(result EQUAL 0)
  message(FATAL_ERROR "configuring the ${TREE_CASE} tree passed; it should fail:\n${said}")
endif()
# The message names both libraries with their folders, or the fault.
if(TREE_CASE MATCHES "^cross|^allowed_no_reason")
  set(wanted "MonitorQuota \\(KavoraMonitor/Quota\\) links SyncEngine \\(KavoraSync/Engine\\)")
  if(TREE_CASE STREQUAL "allowed_no_reason")
    set(wanted "kavora_allow_cross_link\\(MonitorQuota SyncEngine\\) gives no REASON")
  endif()
elseif(TREE_CASE STREQUAL "shared_up")
  set(wanted "Shared \\(CommonSources/Shared\\) links AppModels \\(Kavora/Models\\)")
elseif(TREE_CASE STREQUAL "missing_folder")
  set(wanted "The folder list names KavoraSync/Trasnfer, which has no CMakeLists.txt")
endif()
# CMake wraps long messages; compare with the line breaks and indents gone.
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${said}")
if(NOT flat MATCHES "${wanted}")
  message(FATAL_ERROR "configuring the ${TREE_CASE} tree failed without saying \"${wanted}\":\n${said}")
endif()
# Only the faulty link is named: the tests' and the stand-in's links across
# the programs are not.
if(flat MATCHES "EngineTestSupport \\(|StandInPeer \\(")
  message(FATAL_ERROR "the check named a test or stand-in library:\n${said}")
endif()
