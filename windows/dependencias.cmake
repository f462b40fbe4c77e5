# The libraries of the Windows build. Debian ships them only for Linux, so
# they are built here from Debian's source packages (scripts/setup-windows);
# header-only ones come from their Debian packages through a folder that holds
# only them: /usr/include itself must never be on the MinGW include path.
enable_language(C)
enable_language(RC)

set(TERCEROS "${CMAKE_SOURCE_DIR}/build-windows/terceros" CACHE PATH
    "Sources of the third-party libraries (scripts/setup-windows)")
set(INCLUIR ${CMAKE_BINARY_DIR}/incluir)
file(MAKE_DIRECTORY ${INCLUIR}/qrcodegen)
foreach(par "fmt=/usr/include/fmt" "nlohmann=/usr/include/nlohmann"
        "kainjow=/usr/include/kainjow" "stb=/usr/include/stb" "httplib.h=${TERCEROS}/cpp-httplib/httplib.h"
        "sqlite3.h=${TERCEROS}/amalgama/sqlite3.h" "lodepng.h=${TERCEROS}/lodepng/lodepng.h"
        "qrcodegen/qrcodegen.hpp=${TERCEROS}/qr-code-generator/cpp/qrcodegen.hpp")
  string(REPLACE "=" ";" par "${par}")
  list(GET par 0 nombre)
  list(GET par 1 origen)
  if(NOT EXISTS ${origen})
    message(FATAL_ERROR "Falta ${origen}: ejecute scripts/setup-windows")
  endif()
  file(CREATE_LINK ${origen} ${INCLUIR}/${nombre} SYMBOLIC)
endforeach()

set(SIN_AVISOS -w)
add_library(sqlite3 STATIC ${TERCEROS}/amalgama/sqlite3.c)
target_compile_definitions(sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_ENABLE_FTS5
  SQLITE_OMIT_LOAD_EXTENSION SQLITE_DQS=0)
target_compile_options(sqlite3 PRIVATE -O2 ${SIN_AVISOS})
add_library(qrcodegen STATIC ${TERCEROS}/qr-code-generator/cpp/qrcodegen.cpp)
add_library(lodepng STATIC ${TERCEROS}/lodepng/lodepng.cpp)
foreach(t qrcodegen lodepng)
  target_include_directories(${t} SYSTEM PRIVATE ${INCLUIR})
  target_compile_options(${t} PRIVATE ${SIN_AVISOS})
endforeach()
if(CCACHE)
  set_target_properties(sqlite3 PROPERTIES C_COMPILER_LAUNCHER ${CCACHE})
endif()

add_library(terceros INTERFACE)
target_include_directories(terceros SYSTEM INTERFACE ${INCLUIR})
# Windows 10 APIs; no min/max macros over std::min.
target_compile_definitions(terceros INTERFACE FMT_HEADER_ONLY _WIN32_WINNT=0x0A00 NOMINMAX)
target_link_libraries(terceros INTERFACE sqlite3 qrcodegen lodepng z ws2_32 bcrypt iphlpapi)

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# One executable that needs no DLL of its own.
add_link_options(-static)
