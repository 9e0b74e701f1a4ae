# Cross-build for 64-bit Windows with Debian's MinGW-w64 (the posix thread model, which gives
# std::thread and std::mutex). Libraries come from the MinGW sysroot and from the prefix that
# scripts/setup --windows cross-builds once (pass it as VLMR_WIN_DEPS, or set CMAKE_PREFIX_PATH).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(vlmr_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${vlmr_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${vlmr_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${vlmr_triple}-windres)
set(CMAKE_AR ${vlmr_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${vlmr_triple}-ranlib CACHE FILEPATH "")

# Toolchain files are read again for try_compile projects: hand the prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VLMR_WIN_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${vlmr_triple})
if(VLMR_WIN_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${VLMR_WIN_DEPS})
  list(APPEND CMAKE_PREFIX_PATH ${VLMR_WIN_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One executable with no DLL of ours beside it: the GCC runtimes and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# pkg-config must see the Windows libraries only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${VLMR_WIN_DEPS}/lib/pkgconfig:${VLMR_WIN_DEPS}/share/pkgconfig:/usr/${vlmr_triple}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
