/* A library under the panel driver's name, for the rows about where a program's libraries come
   from: the probe built against it imports it at load time, as Palmdex imports the driver. */
#include <windows.h>

__declspec(dllexport) int ProbeDriverMark(void)
{
    return 42;
}
