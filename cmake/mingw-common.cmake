# The thread model of the compiler: "posix" (winpthreads, which std::mutex
# and so GoogleTest need) unless the toolchain asks for "win32".
if(NOT ZTX_MINGW_THREADS)
  set(ZTX_MINGW_THREADS posix)
endif()
set(CMAKE_C_COMPILER ${ZTX_MINGW_TRIPLET}-gcc-${ZTX_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${ZTX_MINGW_TRIPLET}-g++-${ZTX_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${ZTX_MINGW_TRIPLET}-windres)
# The system's mingw-w64 libraries, and those scripts/build-windows-libs.sh
# builds for ztx.exe.
set(CMAKE_FIND_ROOT_PATH /usr/${ZTX_MINGW_TRIPLET} /usr/local/${ZTX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
