/*
 * Lowers the calling thread's effective capabilities that override file permission checks for the
 * lifetime of a WithoutFileAccessOverride, and raises them again in its destructor. Both steps use
 * raw capget and capset with a version 3 header and pid 0, which names the calling thread. Only
 * effective bits change, so the permitted set still allows raising them.
 */
#include "file_access.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr unsigned FILE_ACCESS_CAPS =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

bool GetCaps(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

bool SetCaps(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

WithoutFileAccessOverride::WithoutFileAccessOverride()
{
    __user_cap_data_struct data[2] = {};
    if (!GetCaps(data))
        return;
    saved_[0] = data[0].effective;
    saved_[1] = data[1].effective;
    if ((data[0].effective & FILE_ACCESS_CAPS) == 0) {
        ok_ = true;  // an ordinary user already
        return;
    }
    // All three capabilities are below 32, so only the first of the two 32-bit words needs
    // masking.
    data[0].effective &= ~FILE_ACCESS_CAPS;
    ok_ = changed_ = SetCaps(data);
}

WithoutFileAccessOverride::~WithoutFileAccessOverride()
{
    if (!changed_)
        return;
    __user_cap_data_struct data[2] = {};
    if (!GetCaps(data))
        return;
    data[0].effective = saved_[0];
    data[1].effective = saved_[1];
    SetCaps(data);
}
