#pragma once

// The record getdents64 fills a buffer with; glibc declares no type for it.

#include <cstdint>

namespace brackwyn::platform {

struct LinuxDirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;  // this record's length, padding included
    unsigned char d_type;     // DT_*; DT_UNKNOWN where the file system does not say
    char d_name[];            // NUL-terminated
};

}  // namespace brackwyn::platform
