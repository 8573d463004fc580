/* Preloaded into the daemon by the end-to-end tests (LD_PRELOAD): the wall
 * clock the process reads (time, gettimeofday, clock_gettime of
 * CLOCK_REALTIME and its coarse variant) is shifted by the number of
 * seconds written in the file that PYV2_TEST_CLOCK_SHIFT_FILE names, read
 * again at every reading, so that a test can set the clock back or forward
 * while the daemon runs, as an administrator or a time service would. The
 * monotonic clocks are left alone. A missing file shifts nothing; a file
 * that holds anything but one signed number ends the process: a misspelt
 * test must not pass. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

typedef int (*clock_gettime_fn)(clockid_t, struct timespec*);

static clock_gettime_fn real_clock_gettime(void)
{
    static clock_gettime_fn real;
    clock_gettime_fn found = __atomic_load_n(&real, __ATOMIC_ACQUIRE);
    if (found == NULL) {
        found = (clock_gettime_fn)dlsym(RTLD_NEXT, "clock_gettime");
        __atomic_store_n(&real, found, __ATOMIC_RELEASE);
    }
    return found;
}

static void refuse(const char* why)
{
    (void)!write(2, why, __builtin_strlen(why));
    abort();
}

/* The shift in seconds the file holds now. */
static long long shift_seconds(void)
{
    const char* name = getenv("PYV2_TEST_CLOCK_SHIFT_FILE");
    if (name == NULL || name[0] == '\0')
        return 0;
    const int saved = errno;
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        errno = saved;
        return 0;
    }
    char text[32];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    errno = saved;
    if (n <= 0)
        refuse("shift_clock: empty or unreadable shift file\n");
    text[n] = '\0';
    char* end;
    const long long value = strtoll(text, &end, 10);
    while (*end == '\n' || *end == ' ')
        end++;
    if (end == text || *end != '\0')
        refuse("shift_clock: the shift file holds no number of seconds\n");
    return value;
}

static int read_clock(clockid_t clock, struct timespec* ts)
{
    const clock_gettime_fn real = real_clock_gettime();
    if (real != NULL)
        return real(clock, ts);
    return (int)syscall(SYS_clock_gettime, clock, ts);
}

int clock_gettime(clockid_t clock, struct timespec* ts)
{
    const int result = read_clock(clock, ts);
    if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE))
        ts->tv_sec += (time_t)shift_seconds();
    return result;
}

int gettimeofday(struct timeval* restrict tv, void* restrict zone)
{
    (void)zone;
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return -1;
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
    return 0;
}

time_t time(time_t* out)
{
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return (time_t)-1;
    if (out != NULL)
        *out = ts.tv_sec;
    return ts.tv_sec;
}
