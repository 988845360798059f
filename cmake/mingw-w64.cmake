# Cross-builds tovask.exe for 64-bit Windows with the mingw-w64 compilers of Debian, in their
# posix thread model (g++-mingw-w64-x86-64-posix): its libstdc++ has std::thread, so the side
# outputs run on a thread of their own as on Linux. The "windows" preset links statically
# (-static), so the winpthread and C++ runtimes are inside tovask.exe and it needs no DLL beside
# it. Used by the "windows" preset.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOVASK_MINGW_TRIPLET x86_64-w64-mingw32)
# TOVASK_MINGW_THREADS=win32 takes the other thread model, whose libstdc++ (GCC 12) has no
# std::thread: the side outputs then run on the run's own thread (bench/windows_bench.sh
# measures the two).
if(NOT DEFINED TOVASK_MINGW_THREADS)
  set(TOVASK_MINGW_THREADS posix)
endif()
set(CMAKE_C_COMPILER ${TOVASK_MINGW_TRIPLET}-gcc-${TOVASK_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${TOVASK_MINGW_TRIPLET}-g++-${TOVASK_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${TOVASK_MINGW_TRIPLET}-windres)

# Libraries and headers come from the cross sysroot only; programs run on the build host.
set(CMAKE_FIND_ROOT_PATH /usr/${TOVASK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
