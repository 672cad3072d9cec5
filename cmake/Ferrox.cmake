# Build helpers shared by every subsystem.
#
# The build tree's bin/ folder is the program folder: executables, the engine
# library and the plug-in tree, exactly as an installed copy looks, so every
# binary runs from the build tree. `cmake --install` lays out the same tree
# under <prefix>/lib/ferrox with launchers in <prefix>/bin.

set(FX_BIN_DIR "${CMAKE_BINARY_DIR}/bin")
set(FX_TEST_BIN_DIR "${CMAKE_BINARY_DIR}/tests-bin")
set(FX_INSTALL_DIR "lib/ferrox")
set(FX_SOURCE_DIR "${CMAKE_SOURCE_DIR}")
set(FX_FIXTURES_DIR "${CMAKE_SOURCE_DIR}/tests/fixtures")
file(MAKE_DIRECTORY "${FX_BIN_DIR}/plugins/in" "${FX_BIN_DIR}/plugins/out/lame"
     "${FX_BIN_DIR}/plugins/out/WinAMP")

# fx_no_undefined(<target>): a shared library or module must resolve every
# symbol at link time. Not in clang's sanitizer and fuzz builds: there the
# sanitizer and coverage runtimes live in the executable that loads the
# library, so a library leaves their symbols open by design.
function(fx_no_undefined target)
  if((FERROX_SANITIZE OR FERROX_FUZZ) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()

# fx_add_program(<target> <sources>...): an executable in the program folder.
function(fx_add_program target)
  add_executable(${target} ${ARGN})
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${FX_BIN_DIR}"
    BUILD_RPATH "\$ORIGIN"
    INSTALL_RPATH "\$ORIGIN")
  install(TARGETS ${target} RUNTIME DESTINATION "${FX_INSTALL_DIR}")
  install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(CREATE_LINK \"../${FX_INSTALL_DIR}/${target}\"
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${target}\" SYMBOLIC)")
endfunction()

# fx_add_shared(<target> <sources>...): a shared library beside the programs
# (libcorvex.so, librondel.so).
function(fx_add_shared target)
  add_library(${target} SHARED ${ARGN})
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${FX_BIN_DIR}"
    BUILD_RPATH "\$ORIGIN"
    INSTALL_RPATH "\$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION "${FX_INSTALL_DIR}")
endfunction()

# fx_add_plugin(<target> <subfolder> <file name without .so> <sources>...):
# a module loaded at run time from bin/<subfolder> (for example plugins/in,
# Aurin -> bin/plugins/in/Aurin.so). It may link libraries of bin/.
function(fx_add_plugin target subfolder filename)
  add_library(${target} MODULE ${ARGN})
  file(RELATIVE_PATH up "${FX_BIN_DIR}/${subfolder}" "${FX_BIN_DIR}")
  if(up STREQUAL "")
    set(up ".")
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME "${filename}"
    LIBRARY_OUTPUT_DIRECTORY "${FX_BIN_DIR}/${subfolder}"
    BUILD_RPATH "\$ORIGIN;\$ORIGIN/${up}"
    INSTALL_RPATH "\$ORIGIN;\$ORIGIN/${up}")
  fx_no_undefined(${target})
  target_link_libraries(${target} PRIVATE fx::platform)
  install(TARGETS ${target} LIBRARY DESTINATION "${FX_INSTALL_DIR}/${subfolder}")
endfunction()

# The test programs whose code runs threads (engine, Aurin's decode thread,
# the FLAC and Opus modules' encoding thread, the GUI's preview, progress and
# analysis workers, the CD database client).
# A ThreadSanitizer build (FERROX_TSAN) builds and registers only these,
# through the target tsan_tests.
set(FX_TSAN_TESTS test_corvex_engine test_aurin test_flanor test_opalon test_gui_preview test_gui_progress
    test_gui_convert test_workbench_analysis test_rondel test_rondel_core)
if(FERROX_TSAN)
  add_custom_target(tsan_tests)
endif()

# fx_add_gtest(<target> <sources>...): a GoogleTest executable registered with
# CTest. Tests know the program folder (FX_BIN_DIR), the source tree
# (FX_SOURCE_DIR) and the committed fixtures (FX_FIXTURES_DIR).
function(fx_add_gtest target)
  if(FERROX_TSAN AND NOT target IN_LIST FX_TSAN_TESTS)
    add_executable(${target} EXCLUDE_FROM_ALL ${ARGN})
    target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
    return()
  endif()
  add_executable(${target} ${ARGN})
  if(FERROX_TSAN)
    add_dependencies(tsan_tests ${target})
  endif()
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${target} PRIVATE
    FX_BIN_DIR="${FX_BIN_DIR}/" FX_SOURCE_DIR="${FX_SOURCE_DIR}/"
    FX_FIXTURES_DIR="${FX_FIXTURES_DIR}/" FX_SHARED_FIXTURES_DIR="${FX_SOURCE_DIR}/../shared/fixtures/")
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${FX_TEST_BIN_DIR}"
    BUILD_RPATH "${FX_BIN_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()

# fx_add_fuzzer(<name> <sources>...): a libFuzzer target (FERROX_FUZZ builds
# only) with a short smoke run registered with CTest. Seeds go in
# fuzz/corpus/<name>/ (optional).
function(fx_add_fuzzer name)
  if(NOT FERROX_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz-bin")
  target_compile_definitions(${name} PRIVATE FX_FIXTURES_DIR="${FX_FIXTURES_DIR}/")
  set(corpus "${CMAKE_SOURCE_DIR}/fuzz/corpus/${name}")
  set(work "${CMAKE_BINARY_DIR}/fuzz-work/${name}")
  if(NOT DEFINED FERROX_FUZZ_SECONDS)
    set(FERROX_FUZZ_SECONDS 10)
  endif()
  add_test(NAME fuzz.${name}
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/fuzz-smoke" "$<TARGET_FILE:${name}>" "${corpus}" "${work}"
            "${FERROX_FUZZ_SECONDS}")
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  add_dependencies(fuzz_all ${name})
endfunction()

# fx_add_bench(<target> <sources>...): a benchmark program in bench-bin/.
# Benchmarks compare against a peer in the same run and print ratios.
function(fx_add_bench target)
  add_executable(${target} ${ARGN})
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench-bin"
    BUILD_RPATH "${FX_BIN_DIR}")
  target_compile_definitions(${target} PRIVATE FX_BIN_DIR="${FX_BIN_DIR}/"
    FX_FIXTURES_DIR="${FX_FIXTURES_DIR}/")
endfunction()

# No STB_GNU_UNIQUE symbols anywhere (plug-ins link static libraries too):
# such a symbol makes a module impossible to unload, so its statics would
# outlive the task that loaded it.
add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,GNU>:-fno-gnu-unique>)

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# fx_add_subfolders(): adds every immediate subfolder that has a
# CMakeLists.txt, so a subsystem joins the build by creating its folder.
macro(fx_add_subfolders)
  file(GLOB _fx_children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
       "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT _fx_children)
  foreach(_fx_child IN LISTS _fx_children)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${_fx_child}"
       AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${_fx_child}/CMakeLists.txt")
      add_subdirectory(${_fx_child})
    endif()
  endforeach()
endmacro()
