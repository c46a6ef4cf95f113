// Window handles: the generator that makes them unguessable and the table of live ones,
// by which a page's message finds its form.
#include "hosting/Handles.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <random>
#include <unordered_map>

#include "hosting/Vcl.h"

namespace kivra::hosting {

namespace {

// Every allocated window handle and its control: keeps handles unique and finds a page's
// form without walking every live form.
std::unordered_map<std::int64_t, TWinControl*>& liveHandles()
{
    static std::unordered_map<std::int64_t, TWinControl*> handles;
    return handles;
}

std::function<std::uint64_t()>& handleSource()
{
    static std::function<std::uint64_t()> source;
    return source;
}

// A handle is what lets a page drive its instance, so it must not be guessable: it comes
// from the kernel's random source. Asked for eight bytes at a time, the source costs a
// microsecond or more per handle, and tens when asked often; asked for a block, it costs
// next to nothing per handle. A value is wiped from the block as it is taken.
std::uint64_t secureRandom()
{
    static std::array<std::uint64_t, 256> block;
    static std::size_t left = 0;
    if (left == 0) {
        auto* bytes = reinterpret_cast<unsigned char*>(block.data());
        std::size_t got = 0;
        while (got < sizeof block) {
            const ssize_t n = ::getrandom(bytes + got, sizeof block - got, 0);
            if (n > 0)
                got += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EINTR)
                break;
        }
        if (got < sizeof block) {
            static std::random_device device;
            return (std::uint64_t{device()} << 32) | device();
        }
        left = block.size();
    }
    const std::uint64_t value = block[--left];
    block[left] = 0;
    return value;
}

}  // namespace

std::int64_t allocateHandle(TWinControl* control)
{
    constexpr std::uint64_t below = std::uint64_t{1} << 53;
    for (;;) {
        const std::uint64_t value = (handleSource() ? handleSource()() : secureRandom()) % below;
        if (value != 0 && liveHandles().emplace(static_cast<std::int64_t>(value), control).second)
            return static_cast<std::int64_t>(value);
    }
}

void releaseHandle(std::int64_t handle)
{
    liveHandles().erase(handle);
}

TWinControl* FindControlByHandle(std::int64_t handle)
{
    const auto it = liveHandles().find(handle);
    return it == liveHandles().end() ? nullptr : it->second;
}

void SetHandleSource(std::function<std::uint64_t()> source)
{
    handleSource() = std::move(source);
}

}  // namespace kivra::hosting
