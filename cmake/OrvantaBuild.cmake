# One place for compiler flags and the per-area library helper.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_library(ov_flags INTERFACE)
target_compile_options(ov_flags INTERFACE -Wall -Wextra -Wno-unused-parameter -Wformat -Werror=format-security)

# The sanitised tree (the tests' tree) keeps line tables only: the
# sanitisers' reports still name file and line, the objects are a third
# smaller and link faster, and they need no compression to fit a small disk.
# A tree for the debugger keeps full debug information, linked compressed.
if(ORVANTA_SANITIZE OR ORVANTA_TSAN)
  set(_lines_default ON)
else()
  set(_lines_default OFF)
endif()
option(ORVANTA_LINE_TABLES "Debug information: line tables only" ${_lines_default})
if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  if(ORVANTA_LINE_TABLES)
    # After the build type's -g, which it narrows, in every target.
    add_compile_options(-g1)
  else()
    target_link_options(ov_flags INTERFACE -Wl,--compress-debug-sections=zlib)
  endif()
endif()

# A Debug tree links with lld where it is installed: the sanitised programs
# and areas link several times faster than with the default linker.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld OV_HAVE_LLD)
  if(OV_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# The areas as shared libraries: a tree with the tests links each area once,
# instead of copying every area into each of ~200 test programs. The program
# of such a tree loads them from beside itself (and, installed, from its own
# folder under lib/). A tree without tests links the areas into the program.
if(ORVANTA_TESTS AND NOT ORVANTA_FUZZ)
  set(_shared_default ON)
else()
  set(_shared_default OFF)
endif()
option(ORVANTA_SHARED_AREAS "Build the areas as shared libraries" ${_shared_default})
if(ORVANTA_SHARED_AREAS)
  set(OV_LIBRARY_TYPE SHARED)
else()
  set(OV_LIBRARY_TYPE STATIC)
endif()
# ov_library_type(<target>): makes the library `target` (of OV_LIBRARY_TYPE)
# refuse, when shared, a symbol that none of the libraries it links defines,
# as a static library does when the program links it. Nothing of ours reads
# the <target>_EXPORTS macro that CMake defines for a shared library.
function(ov_library_type target)
  if(ORVANTA_SHARED_AREAS)
    target_link_options(${target} PRIVATE LINKER:--no-undefined)
    # Qt's own -fPIC (every area links Qt) makes the code position-
    # independent; CMake's for a shared library would only repeat the flag,
    # and the compiler cache would then find no object of a static build.
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
  endif()
endfunction()

if(ORVANTA_SANITIZE)
  set(_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_compile_options(ov_flags INTERFACE ${_san})
  target_link_options(ov_flags INTERFACE ${_san})
endif()
if(ORVANTA_FUZZ)
  # Coverage for libFuzzer in every library, not only in the fuzz target's own
  # file, so that the fuzzer sees the paths the parsers take.
  set(_fuzz -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_compile_options(ov_flags INTERFACE ${_fuzz})
  target_link_options(ov_flags INTERFACE -fsanitize=address,undefined)
endif()
if(ORVANTA_TSAN)
  target_compile_options(ov_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(ov_flags INTERFACE -fsanitize=thread)
endif()

# The areas from the ground floor up (LAYERS.md).
set(OV_AREAS core ui charts catalogue elevation input overlays views instruments threed dialogs app)

# Unity builds: several sources compile as one, which more than halves the
# compile time of a clean tree (the Qt and standard headers of a file take
# most of its time). Off for a tree that measures a single file's changes.
option(ORVANTA_UNITY_BUILD "Compile each area (and each test group) in unity batches" ON)
set(OV_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")

# ov_area_of_sources(<out> <file>...): the highest area whose headers the files
# include ("core" when none): the library that a benchmark or fuzz target of
# those files links.
function(ov_area_of_sources out)
  set(_best 0)
  foreach(f IN LISTS ARGN)
    file(STRINGS ${f} _lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z0-9]+/")
    foreach(l IN LISTS _lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([a-z0-9]+)/.*" "\\1" _a "${l}")
      list(FIND OV_AREAS ${_a} _i)
      if(_i GREATER _best)
        set(_best ${_i})
      endif()
    endforeach()
  endforeach()
  list(GET OV_AREAS ${_best} _area)
  set(${out} ${_area} PARENT_SCOPE)
endfunction()

# ov_add_area(<area> [DEPS <targets>...] [QT <Qt components>...])
# Every .cpp/.h directly in src/<area>/ belongs to the library ov_<area>
# (static, or shared with ORVANTA_SHARED_AREAS), except main.cpp, which
# belongs to the executable.
function(ov_add_area area)
  cmake_parse_arguments(A "" "" "DEPS;QT;LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER _src EXCLUDE REGEX "/main\\.cpp$")
  add_library(ov_${area} ${OV_LIBRARY_TYPE} ${_src})
  ov_library_type(ov_${area})
  # An area compiles as a few unity batches: its sources share one parse of
  # the Qt and standard headers. File-local names are therefore unique within
  # an area; a file that cannot share a batch says why where its area sets
  # SKIP_UNITY_BUILD_INCLUSION.
  set_target_properties(ov_${area} PROPERTIES UNITY_BUILD ${ORVANTA_UNITY_BUILD}
    UNITY_BUILD_BATCH_SIZE ${OV_UNITY_BATCH_SIZE})
  target_include_directories(ov_${area} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  set(_qt)
  foreach(c IN LISTS A_QT)
    list(APPEND _qt Qt6::${c})
  endforeach()
  target_link_libraries(ov_${area} PUBLIC ov_flags ${A_DEPS} ${_qt} ${A_LIBS})
  qt_extract_metatypes(ov_${area})
endfunction()
