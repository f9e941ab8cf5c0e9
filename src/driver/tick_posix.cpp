// The tick counter of the real back-ends on POSIX systems.
#include <ctime>

#include "driver/ft_driver.h"

namespace zolt {

std::uint32_t TickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Milliseconds since an arbitrary start, wrapping at 2^32 like the
    // platform tick counters the link's deadlines are written for.
    const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

}  // namespace zolt
