/*
 * Records fatal signals, uncaught exceptions and captured errors, and uploads them as JSON
 * reports. While the reporter runs, a record file is held open; on a fatal signal the handler
 * writes plain lines into it and renames it, and the next start parses, filters and stores it as a
 * report. Captured errors are filtered and stored at once, and an Uploader posts the stored files
 * and deletes those the server accepted. State is guarded by its mutex, while HandlerState is
 * shared with the signal handler through atomics. The handler's data must be ready before the
 * handlers go in, and close undoes the steps in the opposite order.
 */
#include "platform/CrashReporter.h"

#include "platform/AtomicFile.h"
#include "platform/BuildInfo.h"
#include "platform/PathText.h"
#include "platform/System.h"
#include "platform/FolderEntries.h"
#include "platform/UniqueFd.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace brackwyn::platform {

namespace {

// ---------------------------------------------------------------------------
// What the signal handler reads. Everything is set up before the handlers
// are installed and torn down after they are removed; the handler itself
// only loads atomics, copies bytes and calls write, close, rename and raise.

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
// Also sizes HandlerState::previous, whose entry i belongs to fatalSignals[i].
constexpr int fatalSignalCount = sizeof fatalSignals / sizeof fatalSignals[0];
// backtrace starts at the innermost call, so a deeper stack loses its outermost callers.
constexpr int maxFrames = 64;
// start clamps maxBreadcrumbs to this number, which keeps the indexes into the ring within its
// bounds.
constexpr int maxSlots = 100;
constexpr std::size_t slotBytes = 1024;
constexpr std::size_t exceptionBytes = 1024;

// One breadcrumb as JSON text under a sequence lock. putInRing adds 1 before and 1 after writing,
// so an odd number, or one that changed during a copy, tells the reader that the bytes may be
// mixed. The text has no terminator; length says how much of it counts.
struct Slot {
    std::atomic<std::uint32_t> sequence{0};  // odd while being written
    std::atomic<std::uint32_t> length{0};
    char text[slotBytes];
};

// Holds what the handlers need in fixed buffers and atomics, so that a crash finds it ready. The
// fd is the switch: openCrashRecord stores it last, after the paths and the header, and whoever
// exchanges it for -1 owns the file from then on.
struct HandlerState {
    std::atomic<int> fd{-1};
    char temporaryPath[PATH_MAX] = {};
    char finalPath[PATH_MAX] = {};
    // Points into State::handlerHeader, which must not change while this is set. closeCrashRecord
    // clears it before a later start can build a new header.
    std::atomic<const char*> header{nullptr};
    std::atomic<std::size_t> headerLength{0};

    // The breadcrumb ring, readable without a lock.
    Slot ring[maxSlots];
    // Counts the breadcrumbs put in since start and does not stop at the capacity. The next slot
    // is this number modulo the capacity.
    std::atomic<std::uint32_t> written{0};
    std::atomic<std::uint32_t> capacity{0};

    // The uncaught exception, filled in by the terminate handler just before
    // it aborts.
    char exceptionLine[exceptionBytes] = {};
    // Zero means that no exception was recorded. It is stored after the line is complete, so a
    // reader that sees a length also sees the text.
    std::atomic<std::size_t> exceptionLength{0};

    struct sigaction previous[fatalSignalCount] = {};
    bool handlersInstalled = false;
    // Set only when installHandlers mapped a stack itself; null means there is nothing to take
    // back.
    void* ownStack = nullptr;
    std::size_t ownStackSize = 0;
    stack_t previousStack = {};
    std::terminate_handler previousTerminate = nullptr;
    bool terminateInstalled = false;
};

// The first call allocates, so it has to come before a signal can arrive. installHandlers makes
// sure of that by calling it before it sets any action.
HandlerState& handler()
{
    // Never destroyed: a crash during exit still finds it.
    static auto* state = new HandlerState();
    return *state;
}

// write may take only part of the data or be interrupted, so it goes on until all bytes are out.
// On another error it gives up silently; a record cut short this way lacks its "end" line and
// parseCrashRecord refuses it.
void writeAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

std::size_t textLength(const char* text)
{
    std::size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

void writeText(int fd, const char* text) { writeAll(fd, text, textLength(text)); }

// Fills the buffer from its end, lowest digit first: 255 in base 16 puts 'f' twice and comes out
// as "0xff". The loop body runs once even for 0, which gives one digit. A 64-bit number needs at
// most 20 decimal or 16 hex digits, so bases 10 and 16 fit.
void writeNumber(int fd, std::uint64_t value, unsigned base)
{
    char digits[24];
    int i = sizeof digits;
    do {
        const unsigned d = static_cast<unsigned>(value % base);
        digits[--i] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        value /= base;
    } while (value != 0 && i > 0);
    if (base == 16) writeAll(fd, "0x", 2);
    writeAll(fd, digits + i, sizeof digits - static_cast<std::size_t>(i));
}

void writeLine(int fd, const char* key, std::int64_t value)
{
    writeText(fd, key);
    if (value < 0) {
        writeAll(fd, "-", 1);
        // Negating the smallest std::int64_t directly would overflow, so 1 is added before the
        // sign changes and again afterwards, as unsigned. For -6 this gives 5 and then 6, printed
        // after the minus sign.
        writeNumber(fd, static_cast<std::uint64_t>(-(value + 1)) + 1, 10);
    } else {
        writeNumber(fd, static_cast<std::uint64_t>(value), 10);
    }
    writeAll(fd, "\n", 1);
}

// Writes the ring from the oldest breadcrumb to the newest. With 130 written and a capacity of
// 100, count is 100, the first slot is 30 and the last is 129 % 100 = 29. A slot that is being
// rewritten is skipped and not waited for, since the interrupted thread may be the very one that
// was writing it.
void writeBreadcrumbs(int fd, HandlerState& h)
{
    const std::uint32_t capacity = h.capacity.load(std::memory_order_acquire);
    if (capacity == 0) return;
    const std::uint32_t written = h.written.load(std::memory_order_acquire);
    const std::uint32_t count = std::min(written, capacity);
    char copy[slotBytes];
    for (std::uint32_t k = 0; k < count; ++k) {
        Slot& slot = h.ring[(written - count + k) % capacity];
        const std::uint32_t before = slot.sequence.load(std::memory_order_acquire);
        if (before & 1u) continue;
        // The length may come from a write that is still going on, so it is capped to the size of
        // the local copy.
        const std::uint32_t length = std::min<std::uint32_t>(slot.length.load(std::memory_order_acquire), slotBytes);
        std::memcpy(copy, slot.text, length);
        // Keeps the copy ahead of the second look at the sequence; without it the check could pass
        // before the bytes were read.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.sequence.load(std::memory_order_relaxed) != before) continue;  // rewritten meanwhile
        // An empty slot, left by a breadcrumb that was too long, gives a line with the key alone.
        // The parser finds no category in it and drops it.
        writeAll(fd, "crumb ", 6);
        writeAll(fd, copy, length);
        writeAll(fd, "\n", 1);
    }
}

// Writes the record as one "key value" line per fact, in the form parseCrashRecord reads, and then
// lets the signal take its normal course. A null info gives 0 for the code and the address.
void onFatalSignal(int signal, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    HandlerState& h = handler();
    // Only the first crashing thread writes the record.
    const int fd = h.fd.exchange(-1);
    if (fd >= 0) {
        // The header goes first because the parser expects the format line at the top.
        const char* header = h.header.load(std::memory_order_acquire);
        if (header) writeAll(fd, header, h.headerLength.load(std::memory_order_acquire));
        writeLine(fd, "signal ", signal);
        writeLine(fd, "code ", info ? info->si_code : 0);
        writeText(fd, "address ");
        writeNumber(fd, info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0, 16);
        writeAll(fd, "\n", 1);
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // Milliseconds since 1970: 5 s and 250,000,000 ns become 5250, which the parser divides by
        // 1000 to get 5.25.
        writeLine(fd, "time ", static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000);
        writeLine(fd, "thread ", static_cast<std::int64_t>(::syscall(SYS_gettid)));
        // The stored line already has its key and its line end, so it is written as it is. It is
        // present only when onTerminate ran before the abort.
        if (const std::size_t n = h.exceptionLength.load(std::memory_order_acquire); n > 0)
            writeAll(fd, h.exceptionLine, std::min(n, exceptionBytes));
        void* frames[maxFrames];
        // Warmed up at start: its first call loads the unwinder.
        const int count = ::backtrace(frames, maxFrames);
        // Innermost call first, starting inside this handler; framesOf turns the order round when
        // the record is read.
        for (int i = 0; i < count; ++i) {
            writeText(fd, "frame ");
            writeNumber(fd, reinterpret_cast<std::uintptr_t>(frames[i]), 16);
            writeAll(fd, "\n", 1);
        }
        writeBreadcrumbs(fd, h);
        // Marks the record as complete. The rename that follows gives it the ".crash" name that
        // the next start looks for, while a record broken off before then keeps ".tmp".
        writeText(fd, "end\n");
        ::close(fd);
        ::rename(h.temporaryPath, h.finalPath);
    }
    // The signal stays blocked while its own handler runs, so the raise below leaves it pending
    // and it strikes when the handler returns.
    errno = savedErrno;
    // SA_RESETHAND has put the default action back: raising again ends the
    // process by this very signal, so its exit status stays what it was.
    ::raise(signal);
}

// Escapes text for a JSON string without allocating; bytes outside printable
// ASCII become \u00XX. Returns the bytes used, never more than `capacity`.
std::size_t appendJSONString(char* out, std::size_t used, std::size_t capacity, const char* text)
{
    // Drops what does not fit, so a full buffer shortens the text and nothing is written past the
    // capacity.
    auto put = [&](char c) {
        if (used < capacity) out[used++] = c;
    };
    put('"');
    for (const char* p = text; *p && used + 8 < capacity; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            put('\\');
            put(static_cast<char>(c));
        } else if (c >= 0x20 && c < 0x7f) {
            put(static_cast<char>(c));
        } else {
            static const char hex[] = "0123456789abcdef";
            put('\\');
            put('u');
            put('0');
            put('0');
            put(hex[c >> 4]);
            put(hex[c & 15]);
        }
    }
    put('"');
    return used;
}

// Prepares the "exception" line that onFatalSignal copies after the abort. If terminate was called
// without an active exception it returns early, the length stays 0, and the crash is reported by
// its signal alone.
void recordUncaughtException()
{
    // Holding the exception here keeps the object alive, so the pointer from what() can still be
    // read after the catch block.
    const std::exception_ptr current = std::current_exception();
    if (!current) return;
    const char* value = CrashReporter::unknownExceptionValue.data();
    try {
        std::rethrow_exception(current);
    } catch (const std::out_of_range&) {
        // std::out_of_range derives from std::exception, so its catch must come first. Its own
        // message is replaced by a fixed text.
        value = CrashReporter::indexOutOfRangeValue.data();
    } catch (const std::exception& e) {
        value = e.what();
    } catch (...) {
    }
    HandlerState& h = handler();
    char* out = h.exceptionLine;
    // Keeps 3 bytes back, since the closing brace and the line end are added below without a
    // check. With 1024 bytes the text stops at 1021 at the latest and the line at 1023.
    const std::size_t capacity = exceptionBytes - 3;
    const char* prefix = "exception {\"type\":";
    std::size_t used = 0;
    for (const char* p = prefix; *p; ++p) out[used++] = *p;
    used = appendJSONString(out, used, capacity, CrashReporter::uncaughtExceptionType.data());
    for (const char* p = ",\"value\":"; *p && used < capacity; ++p) out[used++] = *p;
    used = appendJSONString(out, used, capacity, value);
    out[used++] = '}';
    out[used++] = '\n';
    h.exceptionLength.store(used, std::memory_order_release);
}

// Runs on an uncaught exception. It records the exception first, because the previous handler
// normally ends the process, and the SIGABRT from the abort then makes onFatalSignal write it out.
// The final abort covers a missing previous handler or one that returns.
[[noreturn]] void onTerminate()
{
    recordUncaughtException();
    const std::terminate_handler previous = handler().previousTerminate;
    if (previous && previous != &onTerminate) previous();
    std::abort();
}

void installHandlers()
{
    HandlerState& h = handler();
    // An alternate stack, so that a stack overflow can still be reported;
    // one the thread already has (a sanitizer's) is kept when big enough.
    const long minimum = std::max<long>(65536, ::sysconf(_SC_SIGSTKSZ));
    stack_t current {};
    // A stack of our own is mapped only if the calling thread has none or one that is too small.
    // If any step here fails, the handlers are still installed and run on whatever stack there is.
    if (::sigaltstack(nullptr, &current) == 0 &&
        ((current.ss_flags & SS_DISABLE) || static_cast<long>(current.ss_size) < minimum)) {
        void* memory = ::mmap(nullptr, static_cast<std::size_t>(minimum), PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory != MAP_FAILED) {
            stack_t own {};
            own.ss_sp = memory;
            own.ss_size = static_cast<std::size_t>(minimum);
            // previousStack is filled by this call, so removeHandlers can put the old setting
            // back.
            if (::sigaltstack(&own, &h.previousStack) == 0) {
                h.ownStack = memory;
                h.ownStackSize = own.ss_size;
            } else {
                ::munmap(memory, static_cast<std::size_t>(minimum));
            }
        }
    }
    for (int i = 0; i < fatalSignalCount; ++i) {
        struct sigaction action {};
        action.sa_sigaction = &onFatalSignal;
        sigemptyset(&action.sa_mask);
        // SA_SIGINFO passes the code and the fault address, SA_ONSTACK selects the alternate
        // stack, and SA_RESETHAND restores the default action on entry, on which the raise at the
        // end of the handler depends.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
        ::sigaction(fatalSignals[i], &action, &h.previous[i]);
    }
    h.handlersInstalled = true;
}

// Puts the old actions back before the stack is unmapped, because a handler that is still
// installed could run on it. The flag and the null pointer make a second call do nothing.
void removeHandlers()
{
    HandlerState& h = handler();
    if (h.handlersInstalled) {
        for (int i = 0; i < fatalSignalCount; ++i) ::sigaction(fatalSignals[i], &h.previous[i], nullptr);
        h.handlersInstalled = false;
    }
    if (h.ownStack) {
        ::sigaltstack(&h.previousStack, nullptr);
        ::munmap(h.ownStack, h.ownStackSize);
        h.ownStack = nullptr;
    }
}

// ---------------------------------------------------------------------------
// The loaded images, taken at start: base, size and build id, never a path.

struct LoadedImage {
    // The real address in memory, with the load offset already added, so it can be compared
    // directly with frame addresses.
    std::uint64_t base = 0;
    std::uint64_t size = 0;
    std::string buildID;
};

// Walks the notes of one segment. Each has a header, a name and a description, the last two padded
// to 4 bytes: a 4-byte name and a 20-byte id take 12 + 4 + 20 = 36 bytes. Returns the GNU build id
// in hex, here 40 digits, or empty text when the segment has none.
std::string buildIDOf(const dl_phdr_info* info, const ElfW(Phdr) & header)
{
    const char* note = reinterpret_cast<const char*>(info->dlpi_addr + header.p_vaddr);
    std::size_t left = header.p_memsz;
    while (left >= sizeof(ElfW(Nhdr))) {
        const auto* n = reinterpret_cast<const ElfW(Nhdr)*>(note);
        // Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
        const std::size_t nameSize = (n->n_namesz + 3) & ~std::size_t(3);
        const std::size_t descSize = (n->n_descsz + 3) & ~std::size_t(3);
        const std::size_t total = sizeof(ElfW(Nhdr)) + nameSize + descSize;
        // A note that claims more than what is left of the segment ends the walk, so nothing
        // beyond it is read.
        if (total > left) break;
        const char* name = note + sizeof(ElfW(Nhdr));
        // The name size of 4 counts the null character after "GNU", and the comparison covers it
        // too.
        if (n->n_type == NT_GNU_BUILD_ID && n->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
            static const char hex[] = "0123456789abcdef";
            const auto* desc = reinterpret_cast<const unsigned char*>(name + nameSize);
            std::string id;
            for (std::size_t i = 0; i < n->n_descsz; ++i) {
                id += hex[desc[i] >> 4];
                id += hex[desc[i] & 15];
            }
            return id;
        }
        note += total;
        left -= total;
    }
    return {};
}

// Visits each loaded object through a C callback; the lambda can therefore capture nothing and
// gets the vector through its data pointer. A library loaded after start is not in the list, and
// frames inside it get no image address.
std::vector<LoadedImage> loadedImages()
{
    std::vector<LoadedImage> images;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
            // The image spans from the lowest start to the highest end of its loadable segments,
            // gaps included. The start values are chosen so that an object without such a segment
            // keeps low above high and is left out below.
            std::uint64_t low = UINT64_MAX;
            std::uint64_t high = 0;
            std::string buildID;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& header = info->dlpi_phdr[i];
                if (header.p_type == PT_LOAD) {
                    low = std::min<std::uint64_t>(low, info->dlpi_addr + header.p_vaddr);
                    high = std::max<std::uint64_t>(high, info->dlpi_addr + header.p_vaddr + header.p_memsz);
                } else if (header.p_type == PT_NOTE && buildID.empty()) {
                    buildID = buildIDOf(info, header);
                }
            }
            if (low < high) static_cast<std::vector<LoadedImage>*>(data)->push_back({low, high - low, buildID});
            return 0;
        },
        &images);
    return images;
}

std::optional<std::uint64_t> imageContaining(const std::vector<CrashDebugImage>& images, std::uint64_t address)
{
    // Subtracting first avoids the overflow that adding base and size could cause. The end is
    // exclusive: with base 0x1000 and size 0x200, 0x11ff is inside and 0x1200 is not.
    for (const auto& image : images)
        if (address >= image.imageAddress && address - image.imageAddress < image.imageSize) return image.imageAddress;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Facts about this computer and build for the report's contexts.

std::optional<std::string> osReleaseVersion()
{
    // The second path is tried only when the first cannot be opened. The first file that opens
    // decides, even if it has no version line.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path);
        if (!in) continue;
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("VERSION_ID=", 0) != 0) continue;
            // 11 is the length of "VERSION_ID=". A matching pair of quotes is then removed, so
            // "24.04" in quotes becomes plain 24.04, and an empty value counts as no version.
            std::string value = line.substr(11);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            if (value.empty()) return std::nullopt;
            return value;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> machineArchitecture()
{
    struct utsname info {};
    if (::uname(&info) != 0 || info.machine[0] == '\0') return std::nullopt;
    return std::string(info.machine);
}

// A fact that cannot be found is left out, not written as empty text. Without an architecture the
// whole "device" context is missing, while "os", "app" and "runtime" are there in each case.
std::map<std::string, CrashValueMap> collectContexts()
{
    std::map<std::string, CrashValueMap> contexts;
    CrashValueMap os{{"name", std::string(CrashReporter::osName)}};
    if (auto version = osReleaseVersion()) os.emplace("version", *version);
    if (auto build = kernelBuild()) os.emplace("build", *build);
    contexts.emplace("os", std::move(os));
    if (auto arch = machineArchitecture()) contexts.emplace("device", CrashValueMap{{"arch", *arch}});
    contexts.emplace("app", CrashValueMap{{"app_identifier", std::string(BuildInfo::identifier)},
                                          {"app_version", std::string(BuildInfo::version)},
                                          {"app_build", std::string(BuildInfo::build)}});
    contexts.emplace("runtime", CrashValueMap{{"name", std::string(CrashReporter::runtimeName())},
                                              {"version", CrashReporter::runtimeVersion()}});
    return contexts;
}

// The Id128 form is 32 hex digits without braces or dashes, as CrashReport::eventID expects. The
// installation id and the names of record files are made from it too.
std::string newEventID() { return QUuid::createUuid().toString(QUuid::Id128).toStdString(); }

double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    }
    // A record can hold a number that is not in the list: 16 gives "SIG16".
    return "SIG" + std::to_string(signal);
}

// Compact output has no line breaks, and JSON escapes those inside strings. The crash record
// depends on this, as each base or breadcrumb object must stay on one line.
QByteArray compactJSON(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// ---------------------------------------------------------------------------
// Files of the cache, never following a link in the reporter's own folders.

bool ensureFolder(const std::string& path)
{
    // Creates a single level, so parents have to be made first. EEXIST also comes up when a file
    // or a link has the name, so lstat then checks for a real folder without following a link.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Returns nothing if the file cannot be opened, is not a regular file or is larger than the limit.
// The checks use the open descriptor, so they concern the very file that is read.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t limit)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > limit)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // The end of the file and a read error both stop the loop. The text is then cut to what
        // arrived, so it can be shorter than the size found above.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return text;
}

// Names in a folder ending in `suffix`, sorted.
std::vector<std::string> namesIn(const std::string& folder, std::string_view suffix)
{
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A folder that cannot be opened looks like an empty one to the callers.
    if (!fd) return {};
    std::vector<std::string> names = entryNames(fd.get());
    std::erase_if(names, [suffix](const std::string& name) {
        // A name that is nothing but the suffix, such as ".json", is left out as well.
        return name.size() <= suffix.size() || !name.ends_with(suffix);
    });
    std::sort(names.begin(), names.end());
    return names;
}

// Reuses the id stored by an earlier run, so reports from one installation can be grouped. If none
// can be read, a new one is made; when it cannot be written, it still serves this run.
std::string installationID(const std::string& cacheDirectory)
{
    const std::string path = PathText::appendingPathComponent(cacheDirectory, CrashReporter::installationFileName);
    if (auto text = readSmallFile(path, 256); text && !text->empty()) return *text;
    const std::string id = newEventID();
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd) writeAll(fd.get(), id.data(), id.size());
    return id;
}

// ---------------------------------------------------------------------------
// Uploads, on the main thread.

class Uploader : public QObject {
public:
    Uploader(QUrl storeURL, QByteArray authorization, std::string reportsFolder)
        : storeURL_(std::move(storeURL)), authorization_(std::move(authorization)),
          reportsFolder_(std::move(reportsFolder))
    {
    }

    // Must disconnect before aborting: abort emits finished at once, and the lambda would change
    // replies_ while this loop walks over it. The replies go before network_, which is destroyed
    // after this body.
    ~Uploader() override
    {
        // Abandoned uploads keep their reports for the next start.
        for (QNetworkReply* reply : replies_) {
            QObject::disconnect(reply, nullptr, this, nullptr);
            reply->abort();
            delete reply;
        }
    }

    // Posts each stored report that is not already on its way, so it can be called as often as
    // wanted. A file that cannot be read or is larger than 4 MiB (4 << 20 bytes) is passed over
    // and stays where it is.
    void uploadAll()
    {
        for (const std::string& name : namesIn(reportsFolder_, ".json")) {
            if (std::find(inFlight_.begin(), inFlight_.end(), name) != inFlight_.end()) continue;
            const std::string path = PathText::appendingPathComponent(reportsFolder_, name);
            const auto body = readSmallFile(path, 4 << 20);
            if (!body) continue;
            QNetworkRequest request(storeURL_);
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            request.setRawHeader("X-Sentry-Auth", authorization_);
            QNetworkReply* reply = network_.post(request, QByteArray::fromStdString(*body));
            inFlight_.push_back(name);
            replies_.push_back(reply);
            QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, name, path] {
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                // Only a 2xx answer deletes the file. After a failure it stays, and since its name
                // leaves inFlight_ below, a later uploadAll tries it again.
                if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) ::unlink(path.c_str());
                inFlight_.erase(std::remove(inFlight_.begin(), inFlight_.end(), name), inFlight_.end());
                replies_.erase(std::remove(replies_.begin(), replies_.end(), reply), replies_.end());
                // The reply is still emitting its signal here, so it must not be deleted directly.
                reply->deleteLater();
            });
        }
    }

private:
    QNetworkAccessManager network_;
    QUrl storeURL_;
    QByteArray authorization_;
    std::string reportsFolder_;
    std::vector<std::string> inFlight_;
    // Owned by this object until the reply finishes or the destructor deletes it.
    std::vector<QNetworkReply*> replies_;
};

// ---------------------------------------------------------------------------
// The running reporter.

struct State {
    // Guards the fields below. Callers' filters and scope functions are run without it, so that
    // they may call the reporter themselves.
    std::mutex mutex;
    bool running = false;
    CrashReporterOptions options;
    std::string pendingFolder;
    std::string reportsFolder;
    std::string installation;
    std::map<std::string, CrashValueMap> contexts;
    std::vector<CrashDebugImage> images;
    // Backs HandlerState::header, so it has to stay unchanged while a crash record is open.
    std::string handlerHeader;
    // Serves captured errors, while the ring in HandlerState holds the same breadcrumbs for the
    // signal handler.
    std::deque<CrashBreadcrumb> breadcrumbs;
    // Null when there is no usable store address or no application object. start creates it and
    // close gives it up.
    Uploader* uploader = nullptr;
};

// Never destroyed, so calls made during exit still find a valid mutex.
State& state()
{
    static auto* s = new State();
    return *s;
}

// The report fields every report of this run shares.
CrashReport baseReport(const State& s)
{
    // Reads several fields of the state, so the caller must hold the mutex. The level stays at the
    // default, error.
    CrashReport report;
    report.eventID = newEventID();
    report.timestamp = nowSeconds();
    report.release = s.options.releaseName;
    report.dist = s.options.dist;
    report.environment = s.options.environment;
    if (!s.installation.empty()) report.user = {{"id", s.installation}};
    report.contexts = s.contexts;
    report.debugImages = s.images;
    return report;
}

// Keeps a filtered report in the cache, then drops the oldest beyond the
// limit. Names sort by time.
void storeReport(const std::string& reportsFolder, int maxCachedReports, const CrashReport& report)
{
    char stamp[32];
    // The time is in milliseconds, padded with zeros to 16 digits: 1.5 s gives
    // "0000000000001500-". The equal width makes the order of the names the order of time.
    std::snprintf(stamp, sizeof stamp, "%016lld-", static_cast<long long>(report.timestamp * 1000));
    const std::string path = PathText::appendingPathComponent(reportsFolder, stamp + report.eventID + ".json");
    // If the write fails nothing is dropped, so older reports are not lost for a new one that
    // never arrived.
    if (!writeFileAtomically(path, compactJSON(report.toJson()).toStdString())) return;
    auto names = namesIn(reportsFolder, ".json");
    const std::size_t limit = static_cast<std::size_t>(std::max(0, maxCachedReports));
    // The names are sorted, so the first are the oldest: with 5 files and a limit of 3, the first
    // two go. The size test keeps the unsigned subtraction from wrapping round when there are
    // fewer files than the limit.
    for (std::size_t i = 0; names.size() > limit && i < names.size() - limit; ++i)
        ::unlink(PathText::appendingPathComponent(reportsFolder, names[i]).c_str());
}

// The caller must hold the mutex, which keeps close from taking the uploader away between the test
// and the post. The call is queued and runs later in the uploader's thread, so no network work
// happens under the lock.
void requestUploadLocked(State& s)
{
    if (s.uploader) QMetaObject::invokeMethod(s.uploader, [u = s.uploader] { u->uploadAll(); }, Qt::QueuedConnection);
}

void filterAndStore(const std::function<std::optional<CrashReport>(CrashReport)>& beforeSend,
                    const std::string& reportsFolder, int maxCachedReports, CrashReport report)
{
    // Without a filter the report is kept as it is. A filter may change it or return nothing, and
    // then nothing is written to the reports folder.
    std::optional<CrashReport> kept = beforeSend ? beforeSend(std::move(report)) : std::optional(std::move(report));
    if (kept) storeReport(reportsFolder, maxCachedReports, *kept);
}

// Turns the records of crashed runs into reports, and removes the unused
// record files of runs that ended without crashing.
void processCrashRecords(const std::string& pendingFolder, const std::string& reportsFolder,
                         const std::function<std::optional<CrashReport>(CrashReport)>& beforeSend,
                         int maxCachedReports)
{
    // A record is removed after one attempt, whether it was stored, refused by the filter or
    // unreadable, so a bad one cannot come back at each start.
    for (const std::string& name : namesIn(pendingFolder, ".crash")) {
        const std::string path = PathText::appendingPathComponent(pendingFolder, name);
        if (auto text = readSmallFile(path, 1 << 20))
            if (auto report = CrashReporter::parseCrashRecord(*text))
                filterAndStore(beforeSend, reportsFolder, maxCachedReports, std::move(*report));
        ::unlink(path.c_str());
    }
    for (const std::string& name : namesIn(pendingFolder, ".tmp")) {
        // The names begin with the process id, and strtol stops at the dash: "4321-1a2b3c4d.tmp"
        // gives 4321.
        const long pid = std::strtol(name.c_str(), nullptr, 10);
        // Signal 0 only asks whether the process exists. ESRCH means that it is gone; another
        // error, such as a missing permission, leaves the file alone, because it may belong to a
        // reporter that is still running.
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            ::unlink(PathText::appendingPathComponent(pendingFolder, name).c_str());
    }
}

// Opens this run's record file and prepares the text that is known in advance, so that the handler
// only has to write. The installation id, the contexts and the images must already be in the
// state, and the caller holds the mutex.
bool openCrashRecord(State& s)
{
    HandlerState& h = handler();
    // The process id must come first, because processCrashRecords reads it back. The 8 hex digits
    // keep apart runs that got the same id.
    const std::string stem = std::to_string(::getpid()) + "-" + newEventID().substr(0, 8);
    const std::string temporary = PathText::appendingPathComponent(s.pendingFolder, stem + ".tmp");
    const std::string final = PathText::appendingPathComponent(s.pendingFolder, stem + ".crash");
    // The handler's buffers hold PATH_MAX bytes including the terminator, so a path of exactly
    // that length is already too long.
    if (temporary.size() >= PATH_MAX || final.size() >= PATH_MAX) return false;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::memcpy(h.temporaryPath, temporary.c_str(), temporary.size() + 1);
    std::memcpy(h.finalPath, final.c_str(), final.size() + 1);

    QJsonObject base{{"release", QString::fromStdString(s.options.releaseName)},
                     {"dist", QString::fromStdString(s.options.dist)},
                     {"environment", QString::fromStdString(s.options.environment)},
                     {"installation", QString::fromStdString(s.installation)}};
    // A throwaway report, used so that the contexts get the same JSON form that fromJson reads
    // back.
    CrashReport contexts;
    contexts.contexts = s.contexts;
    base.insert("contexts", contexts.toJson().value("contexts"));
    // The first line must match the one that parseCrashRecord compares, character for character.
    s.handlerHeader = "brackwyn-crash 1\nbase " + compactJSON(base).toStdString() + "\n";
    for (const auto& image : s.images) {
        char line[64];
        std::snprintf(line, sizeof line, "image %llx %llx ", static_cast<unsigned long long>(image.imageAddress),
                      static_cast<unsigned long long>(image.imageSize));
        // The dash holds the place of a missing build id, and the parser turns it back into none.
        s.handlerHeader += line + image.codeID.value_or("-") + "\n";
    }
    // The order matters from here on: the fd goes last, since a handler that sees it takes the
    // paths and the header as ready.
    h.header.store(s.handlerHeader.c_str(), std::memory_order_release);
    h.headerLength.store(s.handlerHeader.size(), std::memory_order_release);
    h.exceptionLength.store(0, std::memory_order_release);
    h.fd.store(fd, std::memory_order_release);
    return true;
}

void closeCrashRecord()
{
    HandlerState& h = handler();
    // The exchange makes sure that the file is closed and deleted only if no handler has claimed
    // it. If one has, the fd is -1 and the record is left to it.
    const int fd = h.fd.exchange(-1);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(h.temporaryPath);
    }
    h.header.store(nullptr, std::memory_order_release);
    h.headerLength.store(0, std::memory_order_release);
}

// Copies one breadcrumb to where the signal handler can read it. There must be one writer at a
// time, which addBreadcrumb ensures by holding the mutex. With a capacity of 3, the fourth
// breadcrumb finds written at 3 and replaces slot 0, the oldest.
void putInRing(const CrashBreadcrumb& breadcrumb)
{
    HandlerState& h = handler();
    const std::uint32_t capacity = h.capacity.load(std::memory_order_acquire);
    if (capacity == 0) return;
    const QByteArray text = compactJSON(toJson(breadcrumb));
    const std::uint32_t index = h.written.load(std::memory_order_relaxed) % capacity;
    Slot& slot = h.ring[index];
    // Makes the sequence odd, so that writeBreadcrumbs leaves the slot alone until the second step
    // below makes it even again.
    slot.sequence.fetch_add(1, std::memory_order_acq_rel);
    // A breadcrumb too long for its slot is left out of crash records (it
    // stays in captured reports).
    const std::size_t length = static_cast<std::size_t>(text.size()) <= slotBytes ? text.size() : 0;
    std::memcpy(slot.text, text.constData(), length);
    slot.length.store(static_cast<std::uint32_t>(length), std::memory_order_release);
    slot.sequence.fetch_add(1, std::memory_order_release);
    // Raised last, so the handler does not count the new breadcrumb before its slot is filled.
    h.written.fetch_add(1, std::memory_order_release);
}

std::vector<CrashFrame> framesOf(void* const* addresses, int count, const std::vector<CrashDebugImage>& images)
{
    // Oldest caller first.
    std::vector<CrashFrame> frames;
    // backtrace and the crash record list the innermost call first, so the loop runs backwards to
    // give the order that CrashStackTrace asks for.
    for (int i = count - 1; i >= 0; --i) {
        CrashFrame frame;
        frame.instructionAddress = reinterpret_cast<std::uintptr_t>(addresses[i]);
        frame.imageAddress = imageContaining(images, *frame.instructionAddress);
        frames.push_back(std::move(frame));
    }
    return frames;
}

}  // namespace

// ---------------------------------------------------------------------------

std::string CrashReporter::folderPath(const std::string& cacheDirectory)
{
    return PathText::appendingPathComponent(cacheDirectory, folderName);
}

std::string CrashReporter::pendingPath(const std::string& cacheDirectory)
{
    return PathText::appendingPathComponent(folderPath(cacheDirectory), "pending");
}

std::string CrashReporter::reportsPath(const std::string& cacheDirectory)
{
    return PathText::appendingPathComponent(folderPath(cacheDirectory), "reports");
}

std::string_view CrashReporter::runtimeName()
{
#if defined(_LIBCPP_VERSION)
    return runtimeNames[1];
#else
    return runtimeNames[0];
#endif
}

std::string CrashReporter::runtimeVersion()
{
#if defined(_LIBCPP_VERSION)
    // Splits a number such as 170006 into 17, 0 and 6, which gives "17.0.6".
    return std::to_string(_LIBCPP_VERSION / 10000) + "." + std::to_string(_LIBCPP_VERSION / 100 % 100) + "." +
           std::to_string(_LIBCPP_VERSION % 100);
#elif defined(_GLIBCXX_RELEASE)
    return std::to_string(_GLIBCXX_RELEASE);
#else
    return "0";
#endif
}

// Builds the upload address from a DSN, whose last path part is the project: the path "/team/42"
// becomes "/team/api/42/store/", and "/42" becomes "/api/42/store/". Nothing comes back unless it
// is https with a user name, a host and a project. The user name is not carried over; start sends
// it in the header instead.
std::optional<std::string> CrashReporter::storeURL(std::string_view dsn)
{
    const QUrl url(QString::fromUtf8(dsn.data(), static_cast<qsizetype>(dsn.size())), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != "https" || url.userName().isEmpty() || url.host().isEmpty()) return std::nullopt;
    const QString path = url.path();
    const qsizetype slash = path.lastIndexOf('/');
    const QString project = path.mid(slash + 1);
    if (slash < 0 || project.isEmpty()) return std::nullopt;
    QUrl store;
    store.setScheme("https");
    store.setHost(url.host());
    // port() is -1 when none was given, and setting -1 leaves the port unset.
    store.setPort(url.port());
    store.setPath(path.left(slash) + "/api/" + project + "/store/");
    return store.toString().toStdString();
}

// Returns false when the reporter already runs or its folders cannot be made. Once the folders
// exist the result is true, even if the crash record cannot be opened or there is nowhere to
// upload to.
bool CrashReporter::start(CrashReporterOptions options)
{
    State& s = state();
    std::unique_lock lock(s.mutex);
    if (s.running) return false;
    if (options.cacheDirectory.empty()) return false;
    // Makes missing parents too, which ensureFolder does not do.
    if (!QDir().mkpath(QString::fromStdString(options.cacheDirectory))) return false;
    const std::string folder = folderPath(options.cacheDirectory);
    s.pendingFolder = pendingPath(options.cacheDirectory);
    s.reportsFolder = reportsPath(options.cacheDirectory);
    if (!ensureFolder(folder) || !ensureFolder(s.pendingFolder) || !ensureFolder(s.reportsFolder)) return false;

    // More than maxSlots would run past the ring, and a negative number would turn huge when it is
    // made unsigned.
    options.maxBreadcrumbs = std::clamp(options.maxBreadcrumbs, 0, maxSlots);
    s.options = std::move(options);
    s.installation = installationID(s.options.cacheDirectory);
    s.contexts = collectContexts();
    s.images.clear();
    for (const auto& image : loadedImages()) {
        CrashDebugImage debugImage;
        debugImage.imageAddress = image.base;
        debugImage.imageSize = image.size;
        if (!image.buildID.empty()) debugImage.codeID = image.buildID;
        s.images.push_back(std::move(debugImage));
    }
    s.breadcrumbs.clear();
    // Set before the lock is released below, so that a second start in the meantime is turned
    // away.
    s.running = true;

    // The filters may read the caller's state; they run without our lock.
    const std::string pendingFolder = s.pendingFolder;
    const std::string reportsFolder = s.reportsFolder;
    const auto beforeSend = s.options.beforeSend;
    const int maxCachedReports = s.options.maxCachedReports;
    lock.unlock();
    // Comes before openCrashRecord, so only records of other runs are in the folder when it is
    // searched.
    processCrashRecords(pendingFolder, reportsFolder, beforeSend, maxCachedReports);
    lock.lock();
    if (!s.running) return true;  // closed meanwhile

    HandlerState& h = handler();
    h.written.store(0, std::memory_order_release);
    // Opens the ring: while the capacity is 0, putInRing and writeBreadcrumbs do nothing.
    h.capacity.store(static_cast<std::uint32_t>(s.options.maxBreadcrumbs), std::memory_order_release);
    // The record has to be open before the handlers go in. If that fails, none are installed and
    // the rest of the reporter still works.
    if (s.options.enableCrashHandler && openCrashRecord(s)) {
        void* warmUp[4];
        ::backtrace(warmUp, 4);
        installHandlers();
    }
    if (s.options.enableUncaughtExceptionReporting) {
        h.previousTerminate = std::set_terminate(&onTerminate);
        h.terminateInstalled = true;
    }

    const auto store = storeURL(s.options.dsn);
    // Without a store address or an application object the reports are still filtered and cached,
    // only not uploaded.
    if (store && QCoreApplication::instance()) {
        const std::string key = QUrl(QString::fromStdString(s.options.dsn)).userName().toStdString();
        const QByteArray authorization = QByteArray("Sentry sentry_version=7, sentry_client=brackwyn/") +
                                         QByteArray(BuildInfo::version.data(), BuildInfo::version.size()) +
                                         ", sentry_key=" + QByteArray::fromStdString(key);
        s.uploader = new Uploader(QUrl(QString::fromStdString(*store)), authorization, s.reportsFolder);
        if (s.uploader->thread() != QCoreApplication::instance()->thread())
            s.uploader->moveToThread(QCoreApplication::instance()->thread());
        // Sends off whatever is in the folder now, reports left over from earlier runs included.
        requestUploadLocked(s);
    }
    return true;
}

// Stops the reporter; a second call does nothing. The handlers come off before the record is
// closed and the ring is emptied, because a handler would still read them.
void CrashReporter::close()
{
    State& s = state();
    Uploader* uploader = nullptr;
    {
        std::lock_guard lock(s.mutex);
        if (!s.running) return;
        s.running = false;
        HandlerState& h = handler();
        if (h.terminateInstalled) {
            std::set_terminate(h.previousTerminate);
            h.terminateInstalled = false;
        }
        removeHandlers();
        closeCrashRecord();
        h.capacity.store(0, std::memory_order_release);
        h.written.store(0, std::memory_order_release);
        s.breadcrumbs.clear();
        // Dropping the filters also releases whatever they captured from the caller.
        s.options.beforeSend = nullptr;
        s.options.beforeBreadcrumb = nullptr;
        // Taken out under the lock, so that no new upload can be requested. It is destroyed after
        // the lock is released.
        uploader = std::exchange(s.uploader, nullptr);
    }
    if (!uploader) return;
    // A QObject should be destroyed in its own thread, so from any other thread the deletion is
    // handed over to that thread's event loop.
    if (uploader->thread() == QThread::currentThread())
        delete uploader;
    else
        uploader->deleteLater();
}

bool CrashReporter::isEnabled()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.running;
}

void CrashReporter::addBreadcrumb(CrashBreadcrumb breadcrumb)
{
    State& s = state();
    // A copy, so that the filter can run without the lock and stays valid even if close clears the
    // original.
    std::function<std::optional<CrashBreadcrumb>(CrashBreadcrumb)> filter;
    {
        std::lock_guard lock(s.mutex);
        if (!s.running) return;
        filter = s.options.beforeBreadcrumb;
    }
    // Zero stands for "not set"; a time given by the caller is kept.
    if (breadcrumb.timestamp == 0) breadcrumb.timestamp = nowSeconds();
    std::optional<CrashBreadcrumb> kept = filter ? filter(std::move(breadcrumb)) : std::optional(std::move(breadcrumb));
    if (!kept) return;
    std::lock_guard lock(s.mutex);
    // Checked again, because close may have run while the filter worked without the lock.
    if (!s.running || s.options.maxBreadcrumbs == 0) return;
    s.breadcrumbs.push_back(*kept);
    while (s.breadcrumbs.size() > static_cast<std::size_t>(s.options.maxBreadcrumbs)) s.breadcrumbs.pop_front();
    putInRing(*kept);
}

// Builds a report for an error that did not end the process, taking what is shared under the lock
// and doing the rest without it. The report is filtered and written before the call returns; only
// the upload is left for later.
void CrashReporter::captureError(const std::string& domain, std::int64_t code,
                                 const std::function<void(CrashScope&)>& configureScope)
{
    State& s = state();
    CrashReport report;
    std::function<std::optional<CrashReport>(CrashReport)> filter;
    std::string reportsFolder;
    int maxCachedReports = 0;
    {
        std::lock_guard lock(s.mutex);
        if (!s.running) return;
        report = baseReport(s);
        // With no breadcrumbs the field stays absent, so the report carries no "breadcrumbs" key.
        if (!s.breadcrumbs.empty()) report.breadcrumbs = std::vector(s.breadcrumbs.begin(), s.breadcrumbs.end());
        filter = s.options.beforeSend;
        reportsFolder = s.reportsFolder;
        maxCachedReports = s.options.maxCachedReports;
    }
    CrashScope scope;
    if (configureScope) configureScope(scope);
    report.tags = std::move(scope.tags);
    report.error = CrashErrorRecord{domain, code};

    CrashException exception;
    exception.type = domain;
    CrashMechanism mechanism;
    mechanism.type = "error";
    mechanism.handled = true;
    mechanism.data = {{"code", code}};
    exception.mechanism = std::move(mechanism);
    report.exceptions.push_back(std::move(exception));

    void* addresses[maxFrames];
    // The stack of the calling thread at this moment, with this method itself as the innermost
    // frame.
    const int count = ::backtrace(addresses, maxFrames);
    CrashThread thread;
    thread.id = static_cast<std::int64_t>(::syscall(SYS_gettid));
    thread.current = true;
    thread.stacktrace = CrashStackTrace{framesOf(addresses, count, report.debugImages)};
    report.threads.push_back(std::move(thread));

    filterAndStore(filter, reportsFolder, maxCachedReports, std::move(report));
    std::lock_guard lock(s.mutex);
    // close may have run meanwhile. The report is then already stored and waits for the next
    // start.
    if (s.running) requestUploadLocked(s);
}

// Reads the lines that openCrashRecord prepared and onFatalSignal added, and builds one fatal
// report from them. Lines with an unknown key are passed over. Nothing comes back if the first
// line differs, or if the "signal" or "end" line is missing.
std::optional<CrashReport> CrashReporter::parseCrashRecord(std::string_view text)
{
    std::istringstream in{std::string(text)};
    std::string line;
    if (!std::getline(in, line) || line != "brackwyn-crash 1") return std::nullopt;

    CrashReport report;
    // The record holds no event id, so parsing the same text twice gives two different ids.
    report.eventID = newEventID();
    report.level = CrashLevel::fatal;
    std::optional<int> signal;
    std::int64_t code = 0;
    std::uint64_t address = 0;
    std::int64_t thread = 0;
    std::optional<CrashException> uncaught;
    std::vector<std::uint64_t> frames;
    bool complete = false;

    // Text that is not valid JSON gives an empty object, so the values read from it are just
    // empty.
    auto json = [](std::string_view rest) {
        return QJsonDocument::fromJson(QByteArray(rest.data(), static_cast<qsizetype>(rest.size()))).object();
    };
    while (std::getline(in, line)) {
        const std::size_t space = line.find(' ');
        // Without a space, find gives npos and the whole line becomes the key, as with "end".
        const std::string_view key = std::string_view(line).substr(0, space);
        const std::string_view rest =
            space == std::string::npos ? std::string_view() : std::string_view(line).substr(space + 1);
        if (key == "base") {
            const QJsonObject base = json(rest);
            report.release = base.value("release").toString().toStdString();
            report.dist = base.value("dist").toString().toStdString();
            report.environment = base.value("environment").toString().toStdString();
            if (const auto id = base.value("installation").toString().toStdString(); !id.empty()) report.user = {{"id", id}};
            // The event id is there only because fromJson refuses an object without one; just the
            // contexts are taken from the result.
            if (auto parsed = CrashReport::fromJson(QJsonObject{{"event_id", ""}, {"contexts", base.value("contexts")}}))
                report.contexts = std::move(parsed->contexts);
        } else if (key == "image") {
            std::istringstream fields{std::string(rest)};
            std::string base, size, id;
            fields >> base >> size >> id;
            CrashDebugImage image;
            // Image lines carry hex digits without the 0x prefix, while addresses and frames have
            // it. Base 16 reads both.
            image.imageAddress = std::strtoull(base.c_str(), nullptr, 16);
            image.imageSize = std::strtoull(size.c_str(), nullptr, 16);
            if (!id.empty() && id != "-") image.codeID = id;
            report.debugImages.push_back(std::move(image));
        } else if (key == "signal") {
            signal = static_cast<int>(std::strtol(std::string(rest).c_str(), nullptr, 10));
        } else if (key == "code") {
            code = std::strtoll(std::string(rest).c_str(), nullptr, 10);
        } else if (key == "address") {
            address = std::strtoull(std::string(rest).c_str(), nullptr, 16);
        } else if (key == "time") {
            report.timestamp = static_cast<double>(std::strtoll(std::string(rest).c_str(), nullptr, 10)) / 1000.0;
        } else if (key == "thread") {
            thread = std::strtoll(std::string(rest).c_str(), nullptr, 10);
        } else if (key == "exception") {
            const QJsonObject object = json(rest);
            CrashException exception;
            exception.type = object.value("type").toString().toStdString();
            exception.value = object.value("value").toString().toStdString();
            uncaught = std::move(exception);
        } else if (key == "frame") {
            frames.push_back(std::strtoull(std::string(rest).c_str(), nullptr, 16));
        } else if (key == "crumb") {
            // Lines that hold no usable breadcrumb are skipped. The list is created by the first
            // good one, so it stays absent if there is none.
            if (auto breadcrumb = breadcrumbFromJson(json(rest))) {
                if (!report.breadcrumbs) report.breadcrumbs.emplace();
                report.breadcrumbs->push_back(std::move(*breadcrumb));
            }
        } else if (key == "end") {
            complete = true;
        }
    }
    if (!complete || !signal) return std::nullopt;

    // An uncaught exception gives the report its type and text, since the signal is then only the
    // abort that followed. Otherwise the signal's name becomes the type.
    CrashException exception = uncaught.value_or(CrashException{});
    if (!uncaught) exception.type = signalName(*signal);
    CrashMechanism mechanism;
    mechanism.type = uncaught ? "cpp_exception" : "signal";
    mechanism.handled = false;
    mechanism.meta = {{"signal", static_cast<std::int64_t>(*signal)}, {"code", code}};
    // The fault address is given only for a plain signal.
    if (!uncaught) {
        char text[24];
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
        mechanism.data = {{"relevant_address", std::string(text)}};
    }
    exception.mechanism = std::move(mechanism);
    report.exceptions.push_back(std::move(exception));

    // Turned back into pointers, so that framesOf can serve both this and a live backtrace. The
    // images come from the record, since addresses of the crashed run fit only that run's layout.
    std::vector<void*> addresses;
    for (auto frame : frames) addresses.push_back(reinterpret_cast<void*>(static_cast<std::uintptr_t>(frame)));
    CrashThread crashed;
    crashed.id = thread;
    crashed.crashed = true;
    crashed.current = true;
    crashed.stacktrace =
        CrashStackTrace{framesOf(addresses.data(), static_cast<int>(addresses.size()), report.debugImages)};
    report.threads.push_back(std::move(crashed));
    return report;
}

}  // namespace brackwyn::platform
