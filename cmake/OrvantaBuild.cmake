# One place for compiler flags and the per-area library helper.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_library(ov_flags INTERFACE)
target_compile_options(ov_flags INTERFACE -Wall -Wextra -Wno-unused-parameter -Wformat -Werror=format-security)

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

# ov_add_area(<area> [DEPS <targets>...] [QT <Qt components>...])
# Every .cpp/.h directly in src/<area>/ belongs to the static library ov_<area>,
# except main.cpp, which belongs to the executable.
function(ov_add_area area)
  cmake_parse_arguments(A "" "" "DEPS;QT;LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER _src EXCLUDE REGEX "/main\\.cpp$")
  add_library(ov_${area} STATIC ${_src})
  target_include_directories(ov_${area} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  set(_qt)
  foreach(c IN LISTS A_QT)
    list(APPEND _qt Qt6::${c})
  endforeach()
  target_link_libraries(ov_${area} PUBLIC ov_flags ${A_DEPS} ${_qt} ${A_LIBS})
  qt_extract_metatypes(ov_${area})
endfunction()
