#include "api/command_logger.h"

#include <fcntl.h>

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

// Opens the log for appending and returns its descriptor, or -1. A log
// that is not there yet is created for its owner alone (mode 0600),
// whatever umask the process has.
int open_log(const char* path)
{
    for (int attempt = 0; attempt < 2; attempt++) {
        int fd = platform::open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // The umask may have taken bits from the mode asked for.
            platform::chmod(path, 0600);
        } else if (errno == EEXIST) {
            fd = platform::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT)
                continue;  // removed in between: created anew
        }
        return fd;
    }
    return -1;
}

// Appends the line with one write, whole or not at all: a write that stops
// short (the disk filled up during it, a file size limit) is undone by
// cutting the file back to the length it had, so that no start of a line
// stays to run into the next one. True when the whole line was written.
// Writers never interleave inside a line (the descriptor appends, one
// write a line); the cut is made only while the file still ends where this
// write left it, so a line another writer appended meanwhile is kept (and
// the part written before it then stays too). The daemon logs from its
// request thread alone.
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
    const int fd = open_log(log_path_);
    if (fd < 0) {
        std::fprintf(stderr, "Error: Could not open file %s\n", log_path_);
        return 1;
    }
    // ctime_r: ctime's buffer is shared with every other thread.
    char when[64] = "";
    time_t now = std::time(nullptr);
    if (ctime_r(&now, when) != nullptr) {
        size_t n = std::strlen(when);
        if (n > 0 && when[n - 1] == '\n')
            when[n - 1] = '\0';
    }
    std::string line = when;
    line.append(" ").append(source_name_).append(" [").append(one_line(text)).append("]\n");
    bool written = write_whole_line(fd, line);
    written = platform::close(fd) == 0 && written;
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
