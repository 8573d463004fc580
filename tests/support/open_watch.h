// A watch on a file system node (inotify) that tells whether anything
// opened, read, wrote or changed it while the watch was on: how a test sees
// that a named pipe, a device or a directory was left untouched, even by
// an open that reads and writes nothing (the open of a device can act on
// the device).
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <string>

namespace test_support {

class OpenWatch {
public:
    // Watches the node at the path (at the end of a link in its place).
    explicit OpenWatch(const std::string& path)
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0 && inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB) < 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~OpenWatch()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool watching() const { return fd_ >= 0; }

    // What was done to the node since the watch began ("open", "read",
    // "write", "attributes", each once, in the order first seen); empty
    // when nothing was.
    std::string seen() const
    {
        std::string what;
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                add(what, event->mask);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return what;
    }

private:
    static void add(std::string& what, uint32_t mask)
    {
        const struct {
            uint32_t bit;
            const char* name;
        } kinds[] = {{IN_OPEN, "open"}, {IN_ACCESS, "read"}, {IN_MODIFY, "write"}, {IN_ATTRIB, "attributes"}};
        for (const auto& kind : kinds) {
            if ((mask & kind.bit) == 0 || what.find(kind.name) != std::string::npos)
                continue;
            what += what.empty() ? "" : " ";
            what += kind.name;
        }
    }

    int fd_ = -1;
};

}  // namespace test_support
