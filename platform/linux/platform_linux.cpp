// The platform seam on the real operating system: every function is the
// system call of the same name.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "platform/platform.h"

namespace platform {

// Each listing owns the system's DIR stream: open_dir allocates the wrapper, and close_dir both
// closes the stream and frees the wrapper, so every listing must end in close_dir.
struct Directory {
    DIR* dir;
};

int uname(struct utsname* out) { return ::uname(out); }

int open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int close(int fd) { return ::close(fd); }
int ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
ssize_t read(int fd, void* buffer, size_t length) { return ::read(fd, buffer, length); }
ssize_t write(int fd, const void* buffer, size_t length) { return ::write(fd, buffer, length); }
off_t lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int fstat(int fd, struct stat* out) { return ::fstat(fd, out); }
int flock(int fd, int operation) { return ::flock(fd, operation); }

int stat(const char* path, struct stat* out) { return ::stat(path, out); }
int lstat(const char* path, struct stat* out) { return ::lstat(path, out); }
int mknod(const char* path, mode_t mode, dev_t device) { return ::mknod(path, mode, device); }
int unlink(const char* path) { return ::unlink(path); }
int chmod(const char* path, mode_t mode) { return ::chmod(path, mode); }

// Null when opendir fails, with errno left as opendir set it.
Directory* open_dir(const char* path) {
    DIR* dir = ::opendir(path);
    if (dir == nullptr) return nullptr;
    return new Directory{dir};
}

const char* read_dir(Directory* dir) {
    struct dirent* entry = ::readdir(dir->dir);
    // The name points into the entry readdir returned, so it lasts only until the next read_dir or
    // close_dir on the same listing.
    return entry == nullptr ? nullptr : entry->d_name;
}

int close_dir(Directory* dir) {
    int result = ::closedir(dir->dir);
    delete dir;
    return result;
}

int usleep(unsigned microseconds) { return ::usleep(microseconds); }
unsigned sleep(unsigned seconds) { return ::sleep(seconds); }

// The real machine waits the whole pause, so the length asked for comes back unchanged.
unsigned long long wait_length(unsigned long long microseconds) { return microseconds; }

time_t time_now() { return ::time(nullptr); }

// localtime_r converts the moment to local time, and tm_gmtoff is that time's offset east of UTC
// in seconds. A failed conversion gives 0.
long utc_offset(time_t when) {
    struct tm local;
    if (::localtime_r(&when, &local) == nullptr) return 0;
    return local.tm_gmtoff;
}

}  // namespace platform
