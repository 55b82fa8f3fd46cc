#pragma once

// What a file or link occupies on disk as the measuring code counts it: its
// allocated blocks in bytes, the link itself when it is one.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace brackwyn::testing {

inline std::int64_t blocksOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

}  // namespace brackwyn::testing
