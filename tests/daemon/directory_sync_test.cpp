// Files replaced on a file system whose fsync of a directory fails: refused
// as not supported (EINVAL, ENOTSUP, as some network and FUSE file systems
// answer), the sync counts as done and the file is kept; any other failure
// is one. This program's fsync stands in for the C library's (the daemon's
// code is linked into it), failing as the test asks.
#include "daemon/config_store.h"
#include "daemon/queue_place.h"
#include "daemon/temp_files.h"
#include "daemon/tls_context.h"

#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

using test_support::entries_in;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

// The errno an fsync of a directory or of a regular file fails with; 0
// for the real fsync. How many fsyncs of a directory were made.
int g_directory_errno = 0;
int g_file_errno = 0;
int g_directory_syncs = 0;

// Sets the failures for the length of a test.
class FsyncFailures {
public:
    FsyncFailures(int directory_errno, int file_errno)
    {
        g_directory_errno = directory_errno;
        g_file_errno = file_errno;
        g_directory_syncs = 0;
    }
    ~FsyncFailures()
    {
        g_directory_errno = 0;
        g_file_errno = 0;
    }
    FsyncFailures(const FsyncFailures&) = delete;
    FsyncFailures& operator=(const FsyncFailures&) = delete;
};

}  // namespace

extern "C" int fsync(int fd)
{
    struct stat st;
    if (fstat(fd, &st) == 0) {
        const bool directory = S_ISDIR(st.st_mode);
        g_directory_syncs += directory ? 1 : 0;
        const int error = directory ? g_directory_errno : g_file_errno;
        if (error != 0) {
            errno = error;
            return -1;
        }
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

struct Refusal {
    const char* name;
    int error;
    bool counts_as_synced;
};

const Refusal kRefusals[] = {
    {"EINVAL", EINVAL, true},
    {"ENOTSUP", ENOTSUP, true},
    {"EIO", EIO, false},
    {"ENOSPC", ENOSPC, false},
};

}  // namespace

// The rename is made either way; only a refusal as not supported lets the
// replacement report the file as on the disk.
TEST(DirectorySync, ReplacedFileAndItsReport)
{
    for (const Refusal& r : kRefusals) {
        TempDir dir;
        const std::string path = dir.file("state");
        ASSERT_TRUE(write_file(path, "old"));
        FsyncFailures failures(r.error, 0);
        EXPECT_EQ(replace_file_contents(path.c_str(), "new", 3, true),
                  r.counts_as_synced ? kReplaced : kReplaceDirUnsynced)
            << r.name;
        EXPECT_EQ(g_directory_syncs, 1) << r.name;
        EXPECT_EQ(read_file(path), "new") << r.name;
        EXPECT_EQ(entries_in(dir.path()), 1) << r.name;
        EXPECT_EQ(sync_directory_of(path.c_str()), r.counts_as_synced ? 0 : -1) << r.name;
    }
}

// The rule is for directories: a file's own sync refused with EINVAL still
// fails the replacement before the rename, the old file kept.
TEST(DirectorySync, FileSyncRefusedIsAFailure)
{
    TempDir dir;
    const std::string path = dir.file("state");
    ASSERT_TRUE(write_file(path, "old"));
    FsyncFailures failures(0, EINVAL);
    EXPECT_EQ(replace_file_contents(path.c_str(), "new", 3, true), kReplaceFailed);
    EXPECT_EQ(g_directory_syncs, 0);
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(entries_in(dir.path()), 1);
}

// A settings change is made and stored when the directory sync is refused
// as not supported; otherwise it is not made and the file holds the old
// values again.
TEST(DirectorySync, ConfigurationChange)
{
    for (const Refusal& r : kRefusals) {
        TempDir dir;
        const std::string path = dir.file("pyv2.conf");
        ConfigStore config(path.c_str());
        ASSERT_EQ(config.write_file(), 0);
        const std::string before = read_file(path);
        ASSERT_NE(before.find("Refresh 5\n"), std::string::npos);
        FsyncFailures failures(r.error, 0);
        if (r.counts_as_synced) {
            EXPECT_EQ(config.set_refresh(9), 0) << r.name;
            EXPECT_EQ(config.get_refresh(), 9) << r.name;
            EXPECT_NE(read_file(path).find("Refresh 9\n"), std::string::npos) << r.name;
        } else {
            EXPECT_EQ(config.set_refresh(9), 1) << r.name;
            EXPECT_EQ(config.get_refresh(), 5) << r.name;
            EXPECT_EQ(read_file(path), before) << r.name;
        }
        EXPECT_GE(g_directory_syncs, 1) << r.name;
        EXPECT_EQ(entries_in(dir.path()), 1) << r.name;
    }
}

// The certificate of a first start is kept when the directory sync is
// refused as not supported; otherwise nothing is left, and the sync's
// reason is the write's.
TEST(DirectorySync, CertificateOfAFirstStart)
{
    for (const Refusal& r : kRefusals) {
        TempDir dir;
        const std::string path = dir.file(TlsContext::kFileName);
        FsyncFailures failures(r.error, 0);
        int error = -1;
        EXPECT_EQ(write_certificate_file(path.c_str(), TlsContext::kPassPhrase, &error),
                  r.counts_as_synced ? 1 : 0)
            << r.name;
        EXPECT_EQ(error, r.counts_as_synced ? 0 : r.error) << r.name;
        EXPECT_EQ(g_directory_syncs, 1) << r.name;
        EXPECT_EQ(entries_in(dir.path()), r.counts_as_synced ? 1 : 0) << r.name;
        if (r.counts_as_synced) {
            EXPECT_NE(read_file(path).find("-----BEGIN CERTIFICATE-----"), std::string::npos)
                << r.name;
        }
    }
}

// The place in a controller's event queue is kept once its new file is in
// place, whatever the directory sync answers: were the older place to come
// back after a power failure, the queue is read on from there and what it
// hands out again is judged as read again. A refused sync is no failure to
// log and try again at each pass.
TEST(DirectorySync, QueuePlace)
{
    QueuePlace place;
    place.known = true;
    place.sequence = 8;
    place.time = 1700000010;
    place.code = 0x19;
    place.severity = 2;
    place.has_texts = true;
    place.texts = 12345;
    for (const Refusal& r : kRefusals) {
        TempDir dir;
        FsyncFailures failures(r.error, 0);
        EXPECT_EQ(write_queue_place(dir.path().c_str(), "M2", place), 0) << r.name;
        EXPECT_EQ(g_directory_syncs, 1) << r.name;
        QueuePlace back;
        ASSERT_TRUE(read_queue_place(dir.path().c_str(), "M2", &back)) << r.name;
        EXPECT_TRUE(same_place(back, place)) << r.name;
        EXPECT_EQ(entries_in(dir.path()), 1) << r.name;
    }
}
