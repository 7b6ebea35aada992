/*
 * Forks a Python script with its standard output on a pipe, reads the port from the first line it
 * prints, then talks to it over loopback HTTP. The constructor blocks until that line or end of
 * file arrives. A failed pipe, a failed start or a line of another form leaves the port at 0, so
 * check ok() before using host(), control() or requests(). The destructor ends the child and reaps
 * it.
 */
#pragma once
// Starts the loopback fake of the achievement service (a Python script of ours) and
// talks to its control page.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "platform/HTTPClient.hpp"

class FakeServer {
public:
    FakeServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            execlp("python3", "python3", VANTILE_FAKE_RA_SERVER, "--lifetime", "300", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The parent must drop its own write end. If python3 can't be started the child exits with
        // 127, and fgets sees end of file only when no writer is left.
        close(fds[1]);
        FILE* out = fdopen(fds[0], "r");
        char line[64] = {};
        if (out && fgets(line, sizeof(line), out))
            std::sscanf(line, "PORT %d", &port_);
        if (out)
            fclose(out);
    }
    ~FakeServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    std::string host() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void control(const nlohmann::json& command)
    {
        vantile::platform::HTTPRequest r;
        r.url = host() + "/control";
        r.post = command.dump();
        r.headers.emplace_back("Content-Type", "application/json");
        r.allowLoopbackHTTP = true;
        vantile::platform::HTTPClient::shared().get(r);
    }
    nlohmann::json requests(const std::string& kind = "")
    {
        vantile::platform::HTTPRequest r;
        r.url = host() + "/requests";
        r.allowLoopbackHTTP = true;
        auto reply = vantile::platform::HTTPClient::shared().get(r);
        // With exceptions off, a reply that isn't JSON becomes a discarded value, which is no
        // array and so goes back unfiltered.
        auto all = nlohmann::json::parse(reply.text(), nullptr, false);
        if (kind.empty() || !all.is_array())
            return all;
        nlohmann::json out = nlohmann::json::array();
        for (auto& e : all)
            if (e.value("r", "") == kind)
                out.push_back(e);
        return out;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};
