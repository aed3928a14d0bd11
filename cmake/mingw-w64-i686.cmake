# Windows 32-bit (x86), cross-compiled with mingw-w64: the applier we ship.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZTX_MINGW_TRIPLET i686-w64-mingw32)
# The applier needs no std::thread or std::mutex (its one extra thread comes
# from the OS layer): the win32 thread model links no winpthreads into it.
# Tests are not built for this target.
set(ZTX_MINGW_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
