#pragma once

// Included once per executable, by the file that holds main().
//
// The sanitized builds compile the undefined-behaviour checks as traps: a
// failed check stops the process with an illegal instruction instead of
// calling the checker's runtime with a record of the check (those records
// were most of each library's data and of the relocations every process
// start pays). AddressSanitizer reports that signal with its stack, whose
// first frame names the file and line of the failed check.

#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "handle_sigill=1";
}
#endif
