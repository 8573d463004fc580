// The command log's line writer, on real files, and the texts of its lines.
#include "api/command_logger.h"
#include "api/command_log_texts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "tests/support/bounded.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/files.h"
#include "tests/support/open_watch.h"

namespace {

class CommandLoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/command_logger_test.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        path_ = dir_ + "/kq_mgmt.log";
    }
    void TearDown() override
    {
        sim::set_file_call_hook(nullptr);
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    std::string contents() const
    {
        std::ifstream f(path_);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    std::string dir_;
    std::string path_;
};

TEST_F(CommandLoggerTest, AppendsOneTimedLinePerTextAndRecreatesTheFile)
{
    CommandLogger log("Pyv2", path_.c_str(), 0);
    // The enabled flag belongs to the logging methods; the line writer writes anyway.
    EXPECT_EQ(log.append_line("User successfully logged in"), 0);
    EXPECT_EQ(log.append_line("Set Rebuild Rate(controller=0, rate=3): Success"), 0);
    const std::regex line("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4} Pyv2 \\[(.*)\\]\n");
    std::string text = contents();
    std::smatch m;
    std::vector<std::string> texts;
    for (auto it = text.cbegin(); std::regex_search(it, text.cend(), m, line, std::regex_constants::match_continuous);
         it = m.suffix().first)
        texts.push_back(m[1]);
    EXPECT_EQ(texts, (std::vector<std::string>{"User successfully logged in",
                                               "Set Rebuild Rate(controller=0, rate=3): Success"}))
        << text;

    // A log moved away is recreated by the next line.
    ASSERT_EQ(unlink(path_.c_str()), 0);
    EXPECT_EQ(log.append_line("again"), 0);
    EXPECT_NE(contents().find("Pyv2 [again]\n"), std::string::npos);
}

// A new log is for its owner alone whatever the process's umask; an
// existing log keeps the mode it has.
TEST_F(CommandLoggerTest, NewLogHasModeSixHundredUnderAnyUmask)
{
    CommandLogger log("Pyv2", path_.c_str(), 1);
    for (mode_t mask : {0000, 0022, 0277}) {
        unlink(path_.c_str());
        mode_t old = umask(mask);
        int written = log.append_line("Administrator successfully logged in");
        umask(old);
        EXPECT_EQ(written, 0) << std::oct << mask;
        struct stat st;
        ASSERT_EQ(stat(path_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << "umask " << std::oct << mask;
    }
    ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
    EXPECT_EQ(log.append_line("again"), 0);
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(contents().find("Pyv2 [Administrator successfully logged in]\n"), std::string::npos);
    EXPECT_NE(contents().find("Pyv2 [again]\n"), std::string::npos);
}

TEST_F(CommandLoggerTest, UnwritablePathIsReportedOnStandardError)
{
    std::string missing = dir_ + "/no/such/dir/kq_mgmt.log";
    CommandLogger log("Pyv2", missing.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(log.append_line("Failed attempt at User login"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Could not open file " + missing + "\n");
}

// A line that does not fit whole leaves the log as it was and is reported;
// the next line that fits begins a line of its own.
TEST_F(CommandLoggerTest, LineThatDoesNotFitWholeLeavesNothingBehind)
{
    CommandLogger log("Pyv2", path_.c_str(), 1);
    // The log is made larger than the captured standard error grows, so
    // that the limit stops the log's writes only.
    const char* const text = "Set Rebuild Rate(controller=0, rate=3): Success";
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(log.append_line(text), 0);
    const std::string before = contents();
    const size_t line_length = before.size() / 64;
    ASSERT_EQ(before.size(), line_length * 64);

    struct Room {
        const char* name;
        size_t bytes;
    };
    for (const Room& room : {Room{"the start of the line", 19}, Room{"all but the newline", line_length - 1},
                             Room{"nothing", 0}}) {
        testing::internal::CaptureStderr();
        int result;
        {
            test_support::FileSizeLimit limit(before.size() + room.bytes);
            ASSERT_TRUE(limit.set());
            result = log.append_line(text);
        }
        EXPECT_EQ(result, 1) << room.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Could not write to file " + path_ + "\n")
            << room.name;
        const std::string now = contents();
        EXPECT_TRUE(now == before) << room.name << ": the log ends in ["
                                   << now.substr(now.size() - std::min(now.size(), 2 * line_length)) << "]";
    }

    // Room again.
    EXPECT_EQ(log.append_line("again"), 0);
    const std::string after = contents();
    ASSERT_GT(after.size(), before.size());
    EXPECT_EQ(after.substr(0, before.size()), before);
    EXPECT_TRUE(std::regex_match(after.substr(before.size()),
                                 std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4} Pyv2 \\[again\\]\n")))
        << after.substr(before.size());
}

using test_support::kSignWaitMs;
using test_support::next_sign;

// One line appended through the library by a child process, so that a
// line writer that blocks cannot hold the test: its result (-1 when it had
// not returned within kSignWaitMs) and what it wrote to standard error.
struct ChildLine {
    int result;
    std::string errors;
};

ChildLine append_in_child(const std::string& path, const std::string& errors_path)
{
    const pid_t child = fork();
    if (child == 0) {
        const int err = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (err < 0 || dup2(err, 2) < 0)
            _exit(99);
        CommandLogger log("Pyv2", path.c_str(), 1);
        _exit(log.append_line("Set Rebuild Rate(controller=0, rate=3): Success"));
    }
    if (child < 0)
        return {-1, "fork failed"};
    const int result = test_support::end_within(child, kSignWaitMs);
    return {result, test_support::read_file(errors_path)};
}

// What a node is: its type and mode, device numbers, inode, size and
// modification time.
std::string node_facts(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return "missing";
    std::ostringstream facts;
    facts << std::oct << st.st_mode << std::dec << " rdev " << major(st.st_rdev) << ":" << minor(st.st_rdev)
          << " ino " << st.st_ino << " size " << st.st_size << " mtime " << st.st_mtim.tv_sec << "."
          << st.st_mtim.tv_nsec;
    return facts.str();
}

// A named pipe, a device or a directory in the log's place (or at the end
// of a link in its place) is neither opened nor waited for: the line fails
// at once as a failed write, and the node stays as it was. A link to a
// regular log elsewhere is still followed.
TEST_F(CommandLoggerTest, OnlyARegularFileIsWrittenAndNothingElseIsWaitedFor)
{
    struct stat null_device;
    ASSERT_EQ(stat("/dev/null", &null_device), 0);
    const std::string elsewhere = dir_ + "/elsewhere";
    int reader = -1;
    struct Case {
        const char* name;
        std::function<bool()> make;
    };
    const Case cases[] = {
        {"a named pipe", [&] { return mkfifo(path_.c_str(), 0600) == 0; }},
        {"a named pipe with a reader",
         [&] {
             if (mkfifo(path_.c_str(), 0600) != 0)
                 return false;
             reader = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             return reader >= 0;
         }},
        {"a directory", [&] { return mkdir(path_.c_str(), 0700) == 0; }},
        {"a device (a copy of /dev/null)",
         [&] { return mknod(path_.c_str(), S_IFCHR | 0600, null_device.st_rdev) == 0; }},
        {"a link to a named pipe",
         [&] { return mkfifo(elsewhere.c_str(), 0600) == 0 && symlink(elsewhere.c_str(), path_.c_str()) == 0; }},
    };
    for (const Case& c : cases) {
        std::system(("rm -rf '" + path_ + "' '" + elsewhere + "'").c_str());
        ASSERT_TRUE(c.make()) << c.name << ": " << std::strerror(errno);
        const std::string node = node_facts(path_);
        const test_support::OpenWatch watch(path_);
        ASSERT_TRUE(watch.watching()) << c.name;
        const ChildLine line = append_in_child(path_, dir_ + "/errors");
        EXPECT_EQ(line.result, 1) << c.name << (line.result == -1 ? ": held, not answered" : "");
        EXPECT_EQ(line.errors, "Error: Could not write to file " + path_ + "\n") << c.name;
        EXPECT_EQ(node_facts(path_), node) << c.name;
        EXPECT_EQ(watch.seen(), "") << c.name << ": what was done to it";
        if (reader >= 0)
            close(reader);
        reader = -1;
    }

    std::system(("rm -rf '" + path_ + "' '" + elsewhere + "'").c_str());
    ASSERT_EQ(symlink(elsewhere.c_str(), path_.c_str()), 0);
    ASSERT_EQ(close(open(elsewhere.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600)), 0);
    CommandLogger log("Pyv2", path_.c_str(), 1);
    EXPECT_EQ(log.append_line("through the link"), 0);
    EXPECT_NE(test_support::read_file(elsewhere).find("Pyv2 [through the link]\n"), std::string::npos);
}

// Another writer holding the log's lock is waited for a bounded time only:
// then the line fails as a failed write, and the log is as it was.
TEST_F(CommandLoggerTest, LockHeldTooLongFailsTheLine)
{
    CommandLogger log("Pyv2", path_.c_str(), 1);
    ASSERT_EQ(log.append_line("first"), 0);
    const std::string before = contents();
    const int holder = open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    const ChildLine line = append_in_child(path_, dir_ + "/errors");
    EXPECT_EQ(line.result, 1) << (line.result == -1 ? "held, not answered" : "");
    EXPECT_EQ(line.errors, "Error: Could not write to file " + path_ + "\n");
    EXPECT_EQ(contents(), before);
    close(holder);
    EXPECT_EQ(log.append_line("released"), 0);
    EXPECT_NE(contents().find("Pyv2 [released]\n"), std::string::npos);
}

// Another process logging to the same file, forked before the test limits
// its own file size. At the test's word it appends a line: 'L' through the
// library, 'R' as a program without the lock does. It answers 'W' when it
// waits for the log's lock (its second try, seen by the simulator's
// file-call hook), then the line's result ('0' or '1') when done.
class OtherWriter {
public:
    explicit OtherWriter(const std::string& path)
    {
        int to[2], from[2];
        if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(to[1]);
            close(from[0]);
            serve(path, to[0], from[1]);
            _exit(0);
        }
        close(to[0]);
        close(from[1]);
        words_ = to[1];
        answers_ = from[0];
    }
    ~OtherWriter()
    {
        close(words_);
        close(answers_);
        if (pid_ > 0)
            test_support::end_within(pid_, kSignWaitMs);
    }

    // Sends the word and returns the first answer (0 when none came).
    char ask(char word) { return write(words_, &word, 1) == 1 ? next_sign(answers_) : 0; }
    char next_answer() { return next_sign(answers_); }

private:
    static void serve(const std::string& path, int words, int answers)
    {
        int tries = 0;
        sim::set_file_call_hook([&](const char* call, int) {
            if (std::strcmp(call, "flock") == 0 && ++tries == 2)
                (void)!write(answers, "W", 1);
            return 0;
        });
        CommandLogger log("Pyv2", path.c_str(), 1);
        char word;
        while (read(words, &word, 1) == 1) {
            int result = 1;
            if (word == 'L') {
                result = log.append_line("from another process");
            } else {
                const std::string line = "a line of a program without the lock\n";
                const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                result = fd >= 0 && write(fd, line.data(), line.size()) == ssize_t(line.size()) ? 0 : 1;
                close(fd);
            }
            const char done = char('0' + result);
            (void)!write(answers, &done, 1);
        }
    }

    pid_t pid_ = -1;
    int words_ = -1;
    int answers_ = -1;
};

// A line that stops short is cut back while no other writer of the library
// can append: one that logs at the moment between the end-of-file check and
// the cut waits for the lock, and its line follows the cut whole. A line
// that a program without the lock appends right after the short write is
// never cut: the short line's start then stays before it.
TEST_F(CommandLoggerTest, CutBackNeverCutsAnotherWritersLine)
{
    struct Case {
        const char* name;
        // The calls of the short line's writer the other line may come
        // before: the first of them once the short write is made.
        std::vector<std::string> before_calls;
        char word;
        std::string tail_pattern;  // what follows the log as it was
    };
    // The first 19 bytes of a line: its date up to the year.
    const std::string start = "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8}";
    const std::string date = start + " [0-9]{4} Pyv2 ";
    const Case cases[] = {
        {"a line of the library between the check and the cut", {"ftruncate"}, 'L',
         date + "\\[from another process\\]\n"},
        {"a line of a program without the lock right after the short write", {"lseek", "ftruncate"}, 'R',
         start + "a line of a program without the lock\n"},
    };
    for (const Case& c : cases) {
        unlink(path_.c_str());
        CommandLogger log("Pyv2", path_.c_str(), 1);
        // Longer than the captured standard error grows, which the limit
        // below holds too.
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(log.append_line("Set Rebuild Rate(controller=0, rate=3): Success"), 0);
        const std::string before = contents();
        OtherWriter other(path_);
        // The short line's writer stops after 19 bytes; once its file is
        // that long, the other writer appends at its next call of the kind.
        const off_t limit = off_t(before.size()) + 19;
        bool asked = false;
        char answer = 0;
        sim::set_file_call_hook([&](const char* call, int fd) {
            struct stat st;
            if (asked || std::count(c.before_calls.begin(), c.before_calls.end(), call) == 0 ||
                fstat(fd, &st) != 0 || st.st_size < limit)
                return 0;
            asked = true;
            answer = other.ask(c.word);
            return 0;
        });
        testing::internal::CaptureStderr();
        int result;
        {
            test_support::FileSizeLimit size_limit{rlim_t(limit)};
            ASSERT_TRUE(size_limit.set());
            result = log.append_line("Set Rebuild Rate(controller=0, rate=3): Success");
        }
        sim::set_file_call_hook(nullptr);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(asked) << c.name;
        EXPECT_EQ(result, 1) << c.name;
        EXPECT_EQ(errors, "Error: Could not write to file " + path_ + "\n") << c.name;
        if (c.word == 'L') {
            EXPECT_EQ(answer, 'W') << c.name << ": the other line did not wait for the lock";
            if (answer == 'W')
                answer = other.next_answer();
        }
        EXPECT_EQ(answer, '0') << c.name << ": the other line's result";
        const std::string now = contents();
        ASSERT_GE(now.size(), before.size()) << c.name;
        EXPECT_EQ(now.substr(0, before.size()), before) << c.name;
        EXPECT_TRUE(std::regex_match(now.substr(before.size()), std::regex(c.tail_pattern)))
            << c.name << ": after the log as it was: [" << now.substr(before.size()) << "]";
    }
}

// A file system that takes no lock answers flock with ENOLCK, EOPNOTSUPP,
// ENOSYS or EINVAL: the line is then written without the lock, still whole
// or not at all (a short write is cut back). Any other error of the lock
// fails the line as a failed write, and leaves the log as it was.
TEST_F(CommandLoggerTest, FileSystemWithoutLocksStillTakesWholeLines)
{
    struct Case {
        const char* name;
        int error;
        bool written;
    };
    const Case cases[] = {
        {"ENOLCK", ENOLCK, true}, {"EOPNOTSUPP", EOPNOTSUPP, true}, {"ENOSYS", ENOSYS, true},
        {"EINVAL", EINVAL, true}, {"EBADF", EBADF, false},          {"EIO", EIO, false},
    };
    const char* const text = "Set Rebuild Rate(controller=0, rate=3): Success";
    const std::regex new_line("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4} "
                              "Pyv2 \\[Set Rebuild Rate\\(controller=0, rate=3\\): Success\\]\n");
    for (const Case& c : cases) {
        unlink(path_.c_str());
        CommandLogger log("Pyv2", path_.c_str(), 1);
        // Longer than the captured standard error grows, which the size
        // limit below holds too.
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(log.append_line(text), 0) << c.name;
        const std::string before = contents();
        int locks = 0;
        sim::set_file_call_hook([&](const char* call, int) {
            if (std::strcmp(call, "flock") != 0)
                return 0;
            ++locks;
            return c.error;
        });
        testing::internal::CaptureStderr();
        const int result = log.append_line(text);
        const std::string errors = testing::internal::GetCapturedStderr();
        const std::string after = contents();
        EXPECT_GE(locks, 1) << c.name << ": the lock was not asked for";
        if (!c.written) {
            sim::set_file_call_hook(nullptr);
            EXPECT_EQ(result, 1) << c.name;
            EXPECT_EQ(errors, "Error: Could not write to file " + path_ + "\n") << c.name;
            EXPECT_EQ(after, before) << c.name;
            continue;
        }
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(errors, "") << c.name;
        ASSERT_GE(after.size(), before.size()) << c.name;
        EXPECT_EQ(after.substr(0, before.size()), before) << c.name;
        EXPECT_TRUE(std::regex_match(after.substr(before.size()), new_line))
            << c.name << ": after the log as it was: [" << after.substr(before.size()) << "]";

        // A line that stops short after 19 bytes is cut back.
        testing::internal::CaptureStderr();
        int short_result;
        {
            test_support::FileSizeLimit limit{rlim_t(after.size() + 19)};
            ASSERT_TRUE(limit.set());
            short_result = log.append_line(text);
        }
        const std::string short_errors = testing::internal::GetCapturedStderr();
        sim::set_file_call_hook(nullptr);
        EXPECT_EQ(short_result, 1) << c.name;
        EXPECT_EQ(short_errors, "Error: Could not write to file " + path_ + "\n") << c.name;
        EXPECT_EQ(contents(), after) << c.name << ": the short line was not cut back";
    }
}

// A CR or LF in a text (a unit name, a file name) cannot start a line of
// its own.
TEST_F(CommandLoggerTest, TextIsAlwaysOneLine)
{
    CommandLogger log("Pyv2", path_.c_str(), 1);
    EXPECT_EQ(log.append_line("Set Unit Name(controller=0, unit=1, name=a\r\nFri Jan  1 00:00:00 2027 Pyv2 [forged]): Success"), 0);
    const std::string text = contents();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("Pyv2 [Set Unit Name(controller=0, unit=1, name=a??Fri Jan  1 00:00:00 2027 Pyv2 [forged]): Success]\n"),
              std::string::npos) << text;
}

TEST(CommandLogTexts, UnitTypesAndStripes)
{
    const std::vector<std::string> types = {
        "RAID 0", "RAID 1", "RAID 1", "UNKNOWN", "UNKNOWN", "RAID 5", "RAID 10", "RAID 6", "RAID 50",
        "UNKNOWN", "UNKNOWN", "SINGLE DISK", "DISK", "SPARE", "DISK", "JBOD", "UNKNOWN"};
    for (int32_t type = 0; type < int32_t(types.size()); ++type) {
        char text[32] = "?";
        EXPECT_EQ(CommandLogger::unit_type_text(type, text, sizeof text), 0);
        EXPECT_EQ(text, types[size_t(type)]) << type;
    }
    char text[32] = "";
    EXPECT_EQ(CommandLogger::unit_type_text(-1, text, sizeof text), 0);
    EXPECT_STREQ(text, "UNKNOWN");
    EXPECT_EQ(CommandLogger::unit_type_text(5, nullptr, 32), 1);
    EXPECT_EQ(CommandLogger::unit_type_text(11, text, 4), 0);
    EXPECT_STREQ(text, "SIN");

    struct Stripe {
        int32_t type, code;
        const char* text;
    };
    for (const Stripe& s : {Stripe{5, 5, "16"}, Stripe{0, 7, "64"}, Stripe{8, 9, "256"},
                            Stripe{6, 1, "1"}, Stripe{7, 32, "2147483648"}, Stripe{5, 0, "n/a"},
                            Stripe{5, -3, "n/a"}, Stripe{5, 33, "n/a"}, Stripe{1, 7, "n/a"},
                            Stripe{13, 7, "n/a"}}) {
        EXPECT_EQ(CommandLogger::stripe_text(s.type, s.code, text, sizeof text), 0);
        EXPECT_STREQ(text, s.text) << s.type << "/" << s.code;
    }
}

TEST(CommandLogTexts, DriveLists)
{
    IdList drives;
    drives.count = 0;
    char text[600] = "stale";
    CommandLogger::drive_list_text(&drives, text, sizeof text);
    EXPECT_STREQ(text, "");
    for (uint8_t port = 0; port < 128; ++port)
        ASSERT_EQ(ctl_make_drive_id(1, port, &drives.ids[port]), 0);
    drives.count = 4;
    CommandLogger::drive_list_text(&drives, text, sizeof text);
    EXPECT_STREQ(text, "0 1 2 3");
    // A count past the list's room reads the room only; a small buffer is cut.
    drives.count = 5000;
    CommandLogger::drive_list_text(&drives, text, sizeof text);
    EXPECT_EQ(std::string(text).substr(std::string(text).size() - 7), "126 127") << text;
    char small[6];
    CommandLogger::drive_list_text(&drives, small, sizeof small);
    EXPECT_STREQ(small, "0 1 2");
}

TEST(CommandLogTexts, ValueWords)
{
    using namespace command_log_text;
    const std::vector<std::string> flags = {"DISABLED", "DMA", "SMART", "DMA|SMART", "UNKNOWN"};
    for (uint16_t f = 0; f < 5; ++f)
        EXPECT_EQ(selftest_flags(f), flags[f]);
    EXPECT_STREQ(selftest_flags(0xFFFF), "UNKNOWN");

    struct Policy {
        uint8_t value;
        const char* text;
    };
    for (const Policy& p : {Policy{0, "OFF"}, Policy{255, "ALL"}, Policy{1, "CBOD"},
                            Policy{6, "JBOD, FAILED DISK"}, Policy{7, "CBOD, JBOD, FAILED DISK"},
                            Policy{8, "UNKNOWN"}, Policy{0x0C, "FAILED DISK"}}) {
        char text[64];
        auto_rebuild_policy(p.value, text, sizeof text);
        EXPECT_STREQ(text, p.text) << int(p.value);
    }
    EXPECT_STREQ(protection_mode(0), "protect");
    EXPECT_STREQ(protection_mode(2), "perform");
    EXPECT_STREQ(protection_mode(3), "illegal");
    EXPECT_STREQ(recovery_policy(0), "Disable");
    EXPECT_STREQ(recovery_policy(1), "Rebuild");
    EXPECT_STREQ(recovery_policy(2), "illegal");
    EXPECT_STREQ(recovery_policy(3), "All");

    struct Start {
        int minutes;
        const char* day;
        int hour;
    };
    for (const Start& s : {Start{0, "Sun.", 0}, Start{1500, "Mon.", 1}, Start{1439, "Sun.", 23},
                           Start{10065, "Sat.", 23}, Start{10066, nullptr, 0},
                           Start{0xFFFF, nullptr, 0}, Start{-1, nullptr, 0},
                           Start{-1440, nullptr, 0}}) {
        const char* day = nullptr;
        int hour = -1;
        const bool shown = schedule_start(s.minutes, &day, &hour);
        EXPECT_EQ(shown, s.day != nullptr) << s.minutes;
        if (shown && s.day != nullptr) {
            EXPECT_STREQ(day, s.day) << s.minutes;
            EXPECT_EQ(hour, s.hour) << s.minutes;
        }
    }
}

}  // namespace
