# Dependencies of the Windows tree (build-win/, cmake/mingw-w64-x86_64.cmake): static libraries
# from MinGW's sysroot (zlib) and from the prefix that scripts/setup_windows_deps cross-builds
# from Debian's source packages. The targets carry the names the Linux tree uses, so the areas'
# own CMake files are the same for both.
if(NOT VLMR_WIN_DEPS)
  message(FATAL_ERROR "The Windows tree needs -DVLMR_WIN_DEPS=<prefix printed by scripts/setup_windows_deps>")
endif()
set(ZLIB_USE_STATIC_LIBS ON)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(Microsoft.GSL CONFIG REQUIRED)
find_package(pugixml REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL CONFIG REQUIRED)
find_package(libzip CONFIG REQUIRED)
find_package(GTest CONFIG REQUIRED)

# libsodium and libzip are found by pkg-config on Linux; here by their static libraries.
find_library(VLMR_SODIUM_LIBRARY NAMES libsodium.a REQUIRED)
find_path(VLMR_SODIUM_INCLUDE_DIR sodium.h REQUIRED)
add_library(PkgConfig::SODIUM INTERFACE IMPORTED)
target_include_directories(PkgConfig::SODIUM INTERFACE ${VLMR_SODIUM_INCLUDE_DIR})
# Without SODIUM_STATIC the headers declare every function as imported from a DLL.
target_compile_definitions(PkgConfig::SODIUM INTERFACE SODIUM_STATIC)
target_link_libraries(PkgConfig::SODIUM INTERFACE ${VLMR_SODIUM_LIBRARY} advapi32)

add_library(PkgConfig::LIBZIP INTERFACE IMPORTED)
target_link_libraries(PkgConfig::LIBZIP INTERFACE libzip::zip ZLIB::ZLIB bcrypt)

# cpp-httplib header-only (no TLS): the test stand-ins speak plain HTTP on loopback.
find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
target_include_directories(PkgConfig::HTTPLIB INTERFACE ${HTTPLIB_INCLUDE_DIR})
target_compile_definitions(PkgConfig::HTTPLIB INTERFACE CPPHTTPLIB_ZLIB_SUPPORT)
target_link_libraries(PkgConfig::HTTPLIB INTERFACE ZLIB::ZLIB ws2_32 crypt32)

# Wide-character Win32 calls throughout; Windows 10 and later.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
# gmtime_r and localtime_r, which MinGW offers over the CRT's _s functions.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS=200112L)
