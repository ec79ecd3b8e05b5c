# Shared by the two toolchain files: MinGW-w64 with the POSIX thread model, for
# the triple the including file sets in QUORVEX_TRIPLE.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER   ${QUORVEX_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVEX_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${QUORVEX_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVEX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
