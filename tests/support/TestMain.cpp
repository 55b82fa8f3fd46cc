#include "platform/SanitizerDefaults.h"
#include "support/TsanQt.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// Qt loads OpenSSL on demand for its TLS backend, and OpenSSL keeps per-thread
// and per-context state that it frees only at its own exit handler, which does
// not run for a library Qt opened itself. The leak checker then reports those
// blocks at random, depending on which thread touched TLS last. They are not
// ours and are bounded, so they are not reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libcrypto.so\nleak:libssl.so\n";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#if defined(BRACKWYN_TSAN_QT)
    brackwyn::testing::TsanQt::Instrumented<QCoreApplication> app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
