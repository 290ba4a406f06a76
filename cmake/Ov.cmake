# Shared build helpers.

set(OV_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# Warnings fail the build in CI and for developers who ask; a packager's plain build only warns.
option(OV_WERROR "Treat warnings in the project's own code as errors" OFF)
if(OV_WERROR)
  list(APPEND OV_WARNINGS -Werror)
endif()
if(OV_SANITIZE)
  set(OV_SAN_FLAGS -fsanitize=${OV_SANITIZE} -fno-omit-frame-pointer)
  # GCC's null check misreads every thread_local access as a store through null (the DSP rate is
  # thread-local); AddressSanitizer still stops at a real null dereference.
  if(OV_SANITIZE MATCHES "undefined")
    list(APPEND OV_SAN_FLAGS -fno-sanitize=null)
  endif()
  # The sanitizers' check records make every test program hundreds of megabytes of relative
  # relocations; packed, they take a few. Test builds only: packed relocations need glibc 2.36.
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" OV_HAVE_PACKED_RELOCS)
  if(OV_HAVE_PACKED_RELOCS)
    set(OV_SAN_LINK_FLAGS -Wl,-z,pack-relative-relocs)
  endif()
endif()

# Flags for the project's own code only (never for JUCE's sources).
function(ov_target_flags target)
  target_compile_options(${target} PRIVATE ${OV_WARNINGS} ${OV_SAN_FLAGS})
  if(OV_SAN_FLAGS)
    target_link_options(${target} PUBLIC ${OV_SAN_FLAGS} ${OV_SAN_LINK_FLAGS})
  endif()
endfunction()

# ov_add_library(name [INTERFACE] SOURCES ... [DEPS ...]): a static library of the project.
function(ov_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  ov_target_flags(${name})
endfunction()

# ov_add_fx_family(name SOURCES ... [DEPS ...]): one effect family. Its classes register
# themselves by static objects, so the family is linked whole into ov_dsp_all.
function(ov_add_fx_family name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  ov_add_library(ov_fx_${name} SOURCES ${A_SOURCES} DEPS ov_dsp_framework ${A_DEPS})
  set_property(GLOBAL APPEND PROPERTY OV_FX_FAMILIES ov_fx_${name})
endfunction()

# ov_dsp_all: every effect family, its objects linked whole so that their registrations
# survive. Objects rather than a whole-archive link, so that a family may also depend on
# another family's engines (and a test on a family) without linking one archive two ways.
function(ov_finish_fx_families)
  get_property(families GLOBAL PROPERTY OV_FX_FAMILIES)
  add_library(ov_dsp_all INTERFACE)
  foreach(f IN LISTS families)
    target_sources(ov_dsp_all INTERFACE $<TARGET_OBJECTS:${f}>)
    target_link_libraries(ov_dsp_all INTERFACE ${f})
  endforeach()
  target_link_libraries(ov_dsp_all INTERFACE ov_dsp_framework)
endfunction()

# ov_add_gtest(name SOURCES ... [DEPS ...] [TIMEOUT s]): one GoogleTest binary, one CTest entry.
find_package(GTest QUIET)
function(ov_add_gtest name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  ov_target_flags(${name})
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "OV_SOURCE_DIR=${CMAKE_SOURCE_DIR};OV_BINARY_DIR=${CMAKE_BINARY_DIR}")
  # The DSP tests once more with the 8-lane forms, which an AVX-512 machine never picks itself.
  if(name MATCHES "^test_(dsp_blocks|dsp_filters|fx_|platform_vdsp)" AND NOT name MATCHES "_stress$")
    add_test(NAME ${name}_lanes8 COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name}_lanes8 PROPERTIES TIMEOUT ${A_TIMEOUT}
      ENVIRONMENT "OV_SOURCE_DIR=${CMAKE_SOURCE_DIR};OV_BINARY_DIR=${CMAKE_BINARY_DIR};OV_MAX_LANES=8")
  endif()
endfunction()

# ov_bench_deps(name deps...): extra libraries for bench/<name>.cpp.
function(ov_bench_deps name)
  set_property(GLOBAL APPEND PROPERTY OV_BENCH_DEPS_${name} ${ARGN})
endfunction()
