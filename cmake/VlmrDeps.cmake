# Every dependency is a Debian package (scripts/setup installs them); nothing is fetched at build time.
if(WIN32)
  # The Windows tree: MinGW's sysroot and the prefix of scripts/setup_windows_deps.
  include(VlmrWindowsDeps)
  return()
endif()
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(Microsoft.GSL CONFIG REQUIRED)
find_package(pugixml REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
# FLTK: its Debian CMake config needs fluid; the platform area finds it by library and header.
find_path(HTTPLIB_INCLUDE_DIR httplib.h)
# Debian builds cpp-httplib as a shared library with TLS, zlib and brotli on; the header's class
# layouts depend on those switches, so code that includes httplib.h must use the package's flags.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
