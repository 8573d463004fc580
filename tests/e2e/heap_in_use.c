/* Preloaded into the daemon by the end-to-end tests (LD_PRELOAD): tells
 * the test how many bytes the process's allocations hold, the sum over
 * every malloc arena and the blocks mapped on their own (mallinfo2), not
 * the resident size, which free room kept by the heap hides growth in.
 *
 * The test asks process P by creating the file <F>.<P>.ask, F being what
 * PYV2_TEST_HEAP_FILE names; a thread of the process sees it within some
 * 20 ms, removes it and writes the count, a decimal number and a newline,
 * to <F>.<P> (through a temporary file and a rename, so a reader sees all
 * of it or none). Every process the library is loaded into watches its own
 * name: the program that starts the daemon, the daemon, and the child the
 * daemon forks to run in (the thread is started again there). An unset
 * name starts nothing. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static const char* base_name;
static char ask_name[4096];
static char tmp_name[4096];
static char answer_name[4096];

static void answer(void)
{
    const struct mallinfo2 info = mallinfo2();
    char text[32];
    const int length = snprintf(text, sizeof text, "%zu\n", info.uordblks + info.hblkhd);
    const int fd = open(tmp_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const int whole = write(fd, text, (size_t)length) == length;
    close(fd);
    if (whole)
        rename(tmp_name, answer_name);
}

static void* watch(void* unused)
{
    (void)unused;
    const struct timespec pause = {0, 20 * 1000 * 1000};
    for (;;) {
        const int saved = errno;
        if (unlink(ask_name) == 0)
            answer();
        errno = saved;
        nanosleep(&pause, NULL);
    }
    return NULL;
}

static void start_watch(void)
{
    const long pid = (long)getpid();
    snprintf(ask_name, sizeof ask_name, "%s.%ld.ask", base_name, pid);
    snprintf(tmp_name, sizeof tmp_name, "%s.%ld.tmp", base_name, pid);
    snprintf(answer_name, sizeof answer_name, "%s.%ld", base_name, pid);
    pthread_t thread;
    if (pthread_create(&thread, NULL, watch, NULL) == 0)
        pthread_detach(thread);
}

__attribute__((constructor)) static void heap_in_use_init(void)
{
    base_name = getenv("PYV2_TEST_HEAP_FILE");
    if (base_name == NULL || base_name[0] == '\0' || strlen(base_name) > 4000)
        return;
    pthread_atfork(NULL, NULL, start_watch);
    start_watch();
}
