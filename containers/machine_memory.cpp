#include "containers/allocation.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace qarsim {

namespace {

uint64_t queryMachineMemory()
{
#if defined(_WIN32)
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) {
        return 0;
    }
    return static_cast<uint64_t>(status.ullTotalPhys);
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
#endif
}

} // namespace

// Asked of the system once per process (a system call of about half a
// microsecond, a tenth of a short call's own work) and constant from then
// on; the initialisation is safe for calls that run at once in threads.
uint64_t machineMemoryBytes()
{
    static const uint64_t bytes = queryMachineMemory();
    return bytes;
}

} // namespace qarsim
