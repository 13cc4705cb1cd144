set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PALMDEX_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${PALMDEX_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PALMDEX_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${PALMDEX_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${PALMDEX_TRIPLE}-dlltool)
set(CMAKE_FIND_ROOT_PATH /usr/${PALMDEX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Every double of the shipped build is an IEEE double, computed in SSE2 registers: gcc's i686
# default computes in the x87 unit with 64-bit mantissas, so 5 * 1.2 comes out a hair under 6
# and truncates to 5 where the design (and every other build) gives 6. Every processor that runs
# a current Windows has SSE2. platform/win.h refuses to build if FLT_EVAL_METHOD is not 0.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# The static runtime's own x87 code (strtod's and printf's conversions) then runs at double
# precision too, Windows' own default, instead of the 64-bit mantissas its start-up would set.
set(CMAKE_EXE_LINKER_FLAGS_INIT "${CMAKE_FIND_ROOT_PATH}/lib/CRT_fp8.o")
