// The real SMTP server of tests/daemon/data/smtp_peer.py (aiosmtpd), started
// for one test and stopped with it: its options pick a port, a login, TLS
// and the faults it shows.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace test_support {

class SmtpPeer {
public:
    explicit SmtpPeer(const std::vector<std::string>& options)
    {
        std::string script = daemon_data() + "/smtp_peer.py";
        std::vector<std::string> args = {"/usr/bin/python3", script, "--out", out_.path()};
        args.insert(args.end(), options.begin(), options.end());
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            int err = open(out_.file("stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0)
                dup2(err, 2);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        std::string line;
        char c;
        pollfd p = {fds[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, 60000) == 1 && read(fds[0], &c, 1) == 1)
            line += c;
        close(fds[0]);
        port_ = std::atoi(line.c_str());
    }
    ~SmtpPeer() { stop(); }
    SmtpPeer(const SmtpPeer&) = delete;
    SmtpPeer& operator=(const SmtpPeer&) = delete;

    // Ends the server: its port refuses connections from then on.
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    int port() const { return port_; }
    std::string file(const std::string& name) const { return read_file(out_.file(name)); }
    // The messages received so far, in the order received (each whole: the
    // server writes its envelope file once the message is written).
    std::vector<std::string> mails() const
    {
        std::vector<std::string> all;
        for (int n = 1;; n++) {
            const std::string base = out_.file("mail-" + std::to_string(n));
            if (access((base + ".env").c_str(), F_OK) != 0)
                return all;
            all.push_back(read_file(base + ".eml"));
        }
    }

private:
    // The script lies with the daemon tests' data: PYV2_TEST_DATA names the
    // data of the running test's own directory (tests/<dir>/data).
    static std::string daemon_data()
    {
        const char* data = std::getenv("PYV2_TEST_DATA");
        std::string dir = data != nullptr ? data : "tests/daemon/data";
        const size_t tests = dir.rfind("/tests/");
        if (tests != std::string::npos)
            dir = dir.substr(0, tests) + "/tests/daemon/data";
        return dir;
    }

    TempDir out_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Relays a client's connection to the server listening on 127.0.0.1:port
// (the peer's, say): each side's bytes to the other, until either ends or
// a minute passes in silence. edit, when given, may change each piece the
// server sends before it is passed on. The client's descriptor stays open.
inline void relay_to(int client, int port, const std::function<void(std::string&)>& edit = nullptr)
{
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        char buffer[4096];
        while (poll(p, 2, 60000) > 0) {
            const int from = p[0].revents != 0 ? 0 : 1;
            const ssize_t n = read(p[from].fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            std::string piece(buffer, static_cast<size_t>(n));
            if (from == 1 && edit)
                edit(piece);
            if (send(p[1 - from].fd, piece.data(), piece.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(piece.size()))
                break;
        }
    }
    close(server);
}

}  // namespace test_support
