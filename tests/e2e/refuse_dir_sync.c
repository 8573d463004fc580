/* Preloaded into the daemon by the end-to-end tests (LD_PRELOAD): an fsync
 * of a directory fails with the errno that PYV2_TEST_DIR_FSYNC_ERRNO names
 * (EINVAL, ENOTSUP, EOPNOTSUPP, EIO, ENOSPC or a number), as on a file
 * system that does not sync directories or on a failing disk, and the path
 * of the directory is added as a line to the file PYV2_TEST_DIR_FSYNC_LOG
 * names, when it is set. Every other fsync is the real one. A name it does
 * not know ends the process: a misspelt test must not pass. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static int wanted_errno(void)
{
    static const struct {
        const char* name;
        int value;
    } names[] = {
        {"EINVAL", EINVAL}, {"ENOTSUP", ENOTSUP}, {"EOPNOTSUPP", EOPNOTSUPP},
        {"EIO", EIO},       {"ENOSPC", ENOSPC},
    };
    const char* text = getenv("PYV2_TEST_DIR_FSYNC_ERRNO");
    if (text == NULL || text[0] == '\0')
        return 0;
    for (size_t i = 0; i < sizeof names / sizeof names[0]; i++)
        if (strcmp(text, names[i].name) == 0)
            return names[i].value;
    char* end;
    const long number = strtol(text, &end, 10);
    if (*end == '\0' && number > 0 && number < 4096)
        return (int)number;
    static const char message[] = "refuse_dir_sync: unknown PYV2_TEST_DIR_FSYNC_ERRNO\n";
    (void)!write(2, message, sizeof message - 1);
    abort();
}

/* Adds the path of the directory open at fd to the log file. */
static void note_refusal(int fd)
{
    const char* log = getenv("PYV2_TEST_DIR_FSYNC_LOG");
    if (log == NULL || log[0] == '\0')
        return;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n < 0)
        return;
    path[n] = '\n';
    const int out = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0)
        return;
    (void)!write(out, path, (size_t)n + 1);
    close(out);
}

int fsync(int fd)
{
    const int error = wanted_errno();
    struct stat st;
    if (error != 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        note_refusal(fd);
        errno = error;
        return -1;
    }
    return (int)syscall(SYS_fsync, fd);
}
