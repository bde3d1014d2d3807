// Handles: what a plug-in holds of a host object is a serial number, never
// an address. Numbers come from one counter for the whole process and are
// never given out twice, so a handle of a destroyed object cannot come to
// name a newer one, and a lookup never touches freed memory. The kind sits
// in the top bits, so a handle of one kind never names an object of
// another, and a small made-up number names nothing.
#include <cstdint>

#include "host/core/host_core.h"

namespace host {

namespace {
constexpr int kKindShift = 48;
constexpr std::uintptr_t kSerialMask = (std::uintptr_t{1} << kKindShift) - 1;
}  // namespace

std::uintptr_t newHandle(HandleKind kind) {
    static std::uintptr_t last = 0;
    if (last == kSerialMask) raise(hostErrNoMemory);  // 2^48 objects made: none is left
    return (static_cast<std::uintptr_t>(kind) << kKindShift) | ++last;
}

}  // namespace host
