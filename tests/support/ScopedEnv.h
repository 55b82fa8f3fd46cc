#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace brackwyn::testing {

// Sets an environment variable for one test (unsets it for a null value)
// and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* key, const char* value) : key_(key)
    {
        if (const char* old = std::getenv(key)) old_ = old;
        if (value)
            ::setenv(key, value, 1);
        else
            ::unsetenv(key);
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(key_, old_->c_str(), 1);
        else
            ::unsetenv(key_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* key_;
    std::optional<std::string> old_;
};

}  // namespace brackwyn::testing
