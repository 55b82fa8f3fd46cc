#include "platform/PosixError.h"

#include <cstring>

namespace brackwyn::platform {

std::string PosixError::description() const
{
    // strerror follows LC_MESSAGES, which Qt sets from the environment;
    // strerrordesc_np always gives the untranslated sentence.
    if (const char* text = ::strerrordesc_np(code)) return text;
    return "Unknown error " + std::to_string(code);
}

}  // namespace brackwyn::platform
