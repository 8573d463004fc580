#include "api/command_logger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/platform.h"

namespace {

char* copy_text(const char* s)
{
    if (s == nullptr)
        s = "";
    size_t n = std::strlen(s);
    char* copy = new char[n + 1];
    std::memcpy(copy, s, n + 1);
    return copy;
}

// How an open of the log for a line ended.
enum class Opened { kYes, kFailed, kNotRegularFile };

constexpr int kOpenAttempts = 3;

// The wait for the lock that every writer of the log takes around its
// write: tries this many pauses apart, two seconds in all.
constexpr int kLockTries = 200;
constexpr unsigned kLockPauseMicroseconds = 10000;

// Creates the log, a regular file for its owner alone (mode 0600) whatever
// umask the process has: its descriptor, or -1 (errno EEXIST when something
// took the path meanwhile).
int create_log(const char* path)
{
    const int fd = platform::open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // The umask may have taken bits from the mode asked for.
    if (fd >= 0) platform::chmod(path, 0600);
    return fd;
}

// Whether the descriptor reached the regular file that a look at the path
// found.
bool is_file_looked_at(int fd, const struct stat& looked)
{
    struct stat opened;
    return platform::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
           opened.st_dev == looked.st_dev && opened.st_ino == looked.st_ino;
}

// Opens the log for appending into fd, creating it when missing. Only a
// regular file is opened, also one a symbolic link leads to: its type is
// looked at first, since the open of a device can act on the device; the
// open does not block (a named pipe put in its place meanwhile), and is kept
// only when it reached the file looked at. Something else in its place
// meanwhile, or a new file there, is looked at again.
Opened open_log(const char* path, int* fd)
{
    Opened result = Opened::kFailed;
    for (int attempt = 0; attempt < kOpenAttempts; attempt++) {
        struct stat looked;
        if (platform::stat(path, &looked) != 0) {
            if (errno != ENOENT) return Opened::kFailed;
            *fd = create_log(path);
            if (*fd >= 0) return Opened::kYes;
            if (errno != EEXIST) return Opened::kFailed;
            continue;  // made meanwhile, or a link to nowhere
        }
        if (!S_ISREG(looked.st_mode)) return Opened::kNotRegularFile;
        *fd = platform::open(path, O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (*fd < 0) {
            if (errno != ENOENT) return Opened::kFailed;
            continue;  // removed meanwhile: created anew
        }
        if (is_file_looked_at(*fd, looked)) return Opened::kYes;
        platform::close(*fd);
        result = Opened::kNotRegularFile;
    }
    *fd = -1;
    return result;
}

// How the wait for the log's lock ended.
enum class Locked { kYes, kNoLocks, kFailed };

// Whether flock failed with an error of a file system that takes no locks
// at all (some network and FUSE file systems), rather than one of this file
// or this call.
bool takes_no_locks(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// Takes the lock that every writer of the log takes around its write and
// its cut-back, waiting for it a bounded time: kYes once held (the close of
// the descriptor releases it); kNoLocks when the file system takes no
// locks, so that there is none to wait for and the line goes without it;
// kFailed when another writer held it all that time, or on any other error.
Locked lock_log(int fd)
{
    for (int tries = 1;; tries++) {
        if (platform::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return Locked::kYes;
        if (takes_no_locks(errno))
            return Locked::kNoLocks;
        if ((errno != EWOULDBLOCK && errno != EINTR) || tries == kLockTries)
            return Locked::kFailed;
        platform::usleep(kLockPauseMicroseconds);
    }
}

// Appends the line with one write, whole or not at all: a write that stops
// short (the disk filled up during it, a file size limit) is undone by
// cutting the file back to the length it had, so that no start of a line
// stays to run into the next one. True when the whole line was written.
// The caller holds the log's lock, so no writer of this library appends
// between the write and the cut (nor inside a line: one write a line, on a
// descriptor that appends); on a file system that takes no locks the caller
// writes without it. The cut is made only while the file still ends where
// this write left it, so a line that another writer appended meanwhile is
// kept (and the part written before it then stays too).
bool write_whole_line(int fd, const std::string& line)
{
    const off_t before = platform::lseek(fd, 0, SEEK_END);
    if (before < 0)
        return false;
    ssize_t written;
    do {
        written = platform::write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(line.size()))
        return true;
    if (written > 0 && platform::lseek(fd, 0, SEEK_END) == before + written)
        platform::ftruncate(fd, before);
    return false;
}

// The text as it is written: a CR or LF would end the line early and let a
// text pass for a line of its own.
std::string one_line(const char* text) {
    std::string line = text == nullptr ? "" : text;
    for (char& c : line)
        if (c == '\r' || c == '\n') c = '?';
    return line;
}

// "<ctime without newline> <source> [<text>]\n". ctime_r: ctime's buffer
// is shared with every other thread.
std::string timed_line(const char* source, const char* text) {
    char when[64] = "";
    time_t now = std::time(nullptr);
    if (ctime_r(&now, when) != nullptr) {
        size_t n = std::strlen(when);
        if (n > 0 && when[n - 1] == '\n')
            when[n - 1] = '\0';
    }
    std::string line = when;
    line.append(" ").append(source).append(" [").append(one_line(text)).append("]\n");
    return line;
}

std::string format_text(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

void append_formatted(CommandLogger& log, const char* format, va_list args) {
    log.append_line(format_text(format, args).c_str());
}

}  // namespace

CommandLogger::CommandLogger(const char* source_name, const char* log_path, uint8_t enabled)
    : source_name_(copy_text(source_name)), log_path_(copy_text(log_path)), enabled_(enabled)
{
}

CommandLogger::~CommandLogger()
{
    delete[] source_name_;
    delete[] log_path_;
}

int CommandLogger::append_line(const char* text)
{
    int fd = -1;
    const Opened opened = open_log(log_path_, &fd);
    if (opened == Opened::kFailed) {
        std::fprintf(stderr, "Error: Could not open file %s\n", log_path_);
        return 1;
    }
    // A named pipe, a device or a directory in the log's place is not
    // written: reported as a failed write.
    bool written = false;
    if (opened == Opened::kYes) {
        written = lock_log(fd) != Locked::kFailed &&
                  write_whole_line(fd, timed_line(source_name_, text));
        written = platform::close(fd) == 0 && written;
    }
    if (!written) {
        std::fprintf(stderr, "Error: Could not write to file %s\n", log_path_);
        return 1;
    }
    return 0;
}

void CommandLogger::log_operation(const char* format, ...) {
    if (enabled_ == 0) return;
    va_list args;
    va_start(args, format);
    append_formatted(*this, format, args);
    va_end(args);
}

void CommandLogger::write_line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    append_formatted(*this, format, args);
    va_end(args);
}
