# Adds <dir> itself when it has a CMakeLists.txt, else each child folder that has one.
# Lets every folder own its build file without touching a shared list.
function(orv_add_subdirs dir)
  set(abs ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  if(EXISTS ${abs}/CMakeLists.txt)
    add_subdirectory(${dir})
    return()
  endif()
  file(GLOB children RELATIVE ${abs} ${abs}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${abs}/${child} AND EXISTS ${abs}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# Adds every child folder of the current folder that has a CMakeLists.txt.
function(orv_add_child_dirs)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Instrumented programs run outside scripts/test.sh too (the skin step of the build,
# ctest in a sanitizer build folder): they get LeakSanitizer's suppressions for the
# objects Qt keeps until exit.
set(ORV_LSAN_SUPPRESSIONS ${PROJECT_SOURCE_DIR}/scripts/lsan.supp)
set(ORV_SANITIZER_ENV)
if(ORV_SANITIZE)
  set(ORV_LSAN_OPTIONS "suppressions=${ORV_LSAN_SUPPRESSIONS}:print_suppressions=0")
  set(ORV_SANITIZER_ENV "LSAN_OPTIONS=${ORV_LSAN_OPTIONS}")
elseif(ORV_TSAN)
  # Qt (not instrumented) converts large images on its own thread pool, which ThreadSanitizer
  # takes for races; the generator is a build tool, its drawing is checked by the skin tests.
  set(ORV_SANITIZER_ENV "TSAN_OPTIONS=report_bugs=0")
endif()

if(NOT TARGET tsan_tests)
  add_custom_target(tsan_tests)
endif()

# orv_test_environment(<var>): the environment properties every test of a folder gets.
# A folder may give its suites another environment item in ORV_TEST_ENVIRONMENT: one
# NAME=VALUE only, since discovery splits a list into separate properties.
function(orv_test_environment var)
  if(ORV_TEST_ENVIRONMENT)
    set(props ENVIRONMENT "${ORV_TEST_ENVIRONMENT}")
  else()
    set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  if(ORV_SANITIZE)
    list(APPEND props ENVIRONMENT_MODIFICATION "LSAN_OPTIONS=set:${ORV_LSAN_OPTIONS}")
  endif()
  set(${var} ${props} PARENT_SCOPE)
endfunction()

# orv_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...] [TSAN] [TIMEOUT s] [SERIAL] [LOCK name])
# One GoogleTest executable; every test in it becomes a ctest test (discovered when
# ctest runs, so the build does not execute anything). TSAN marks it for the
# ThreadSanitizer run of scripts/test.sh. SERIAL keeps it from running beside others;
# LOCK only from running beside tests holding the same lock (its own tests among them).
function(orv_gtest name)
  cmake_parse_arguments(T "TSAN;SERIAL" "TIMEOUT;LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  if(ORV_TSAN AND NOT T_TSAN)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  # moc only where a source declares a QObject: it saves a step per suite on slow machines.
  set(needs_moc OFF)
  foreach(src ${T_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    if(EXISTS ${abs})
      file(STRINGS ${abs} qobj REGEX "Q_OBJECT|Q_GADGET")
      if(qobj)
        set(needs_moc ON)
      endif()
    endif()
  endforeach()
  set_target_properties(${name} PROPERTIES AUTOMOC ${needs_moc})
  # Suites read the program's files beside them, also when only they are built.
  foreach(files_target orv_assets orv_skins orv_qt_translation)
    if(TARGET ${files_target})
      add_dependencies(${name} ${files_target})
    endif()
  endforeach()
  # Every test program: a quick_exit (the program's run-end cut) inside a test fails it.
  if(NOT TARGET orv_gtest_quick_exit_guard)
    add_library(orv_gtest_quick_exit_guard OBJECT ${PROJECT_SOURCE_DIR}/tests/gtestguard/quick_exit_guard.cpp)
    target_link_libraries(orv_gtest_quick_exit_guard PRIVATE GTest::gtest)
    orv_warnings(orv_gtest_quick_exit_guard)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads
                                        orv_gtest_quick_exit_guard)
  orv_warnings(${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # A namespace bed is a hundred ip commands: on a loaded machine, with other beds being
  # built beside it, one takes most of a minute to build and tear down. The timeout of a
  # suite that builds beds is a bound on a hang that leaves room for that.
  if(("qel_netbed" IN_LIST T_LIBS OR "netbed" IN_LIST T_LABELS) AND T_TIMEOUT LESS 300)
    set(T_TIMEOUT 300)
  endif()
  set(labels ${T_LABELS})
  if(T_TSAN)
    list(APPEND labels tsan)
    add_dependencies(tsan_tests ${name})
  endif()
  # Discovery passes these on flattened: every value must be one item, and LABELS,
  # which may be empty or several, comes last.
  orv_test_environment(props)
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(T_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_LOCK})
  endif()
  if(labels)
    list(APPEND props LABELS "${labels}")
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${ORV_RUNTIME_DIR}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} ${props})
endfunction()

# orv_subsystem_library(<target> [DEPS ...])
# A subsystem folder's static library from every .cpp below it (main.cpp excepted).
# A folder without sources yet gives an interface library, so dependents link either way.
function(orv_subsystem_library target)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${L_DEPS})
    orv_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${L_DEPS})
  endif()
endfunction()

# orv_suite_folder(<test> <folder>): the test's executable in a folder of its own below
# the runtime folder (for suites that write beside the program), with links to the
# program's skin and language files.
function(orv_suite_folder target folder)
  if(NOT TARGET ${target})
    return()
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ORV_RUNTIME_DIR}/${folder})
  add_dependencies(${target} orv_assets orv_skins)
  foreach(d Skin Lang)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E create_symlink ${ORV_RUNTIME_DIR}/${d} ${ORV_RUNTIME_DIR}/${folder}/${d})
  endforeach()
endfunction()
