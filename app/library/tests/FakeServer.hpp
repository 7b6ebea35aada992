/*
 * Starts a Python process once and talks to it through files in a temporary folder: the port comes
 * back in one file, scripted replies go out in routes.json, and received requests are read from
 * requests.log. The first get() starts everything and later calls share it, so a test calls
 * script() before its requests to shed what an earlier test left. The owned client is set up to
 * accept the certificate made for this run.
 */
#pragma once
// One scripted HTTPS server on 127.0.0.1 per test program (fake_https_server.py),
// with a certificate the tests make with openssl. Tests script replies per path and
// read back the requests it received.

#include "platform/HTTPClient.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vantile::library::libtest {

// Tests fill this by position, as in {200, bytes, 0.3, {}, true}, so reordering the fields would
// break them.
struct Reply {
    int status = 200;
    std::string body;
    double delay = 0;
    std::vector<std::pair<std::string, std::string>> headers = {};
    bool binary = false;  // body holds raw bytes
};

struct Request {
    std::string path;
    std::string query;
    std::string agent;
};

class FakeServer {
public:
    // The shared server, started on first use; null (with a reason) when it cannot run.
    static FakeServer* get(std::string* why = nullptr) {
        // Runs once per program. A failed start is remembered as null, so later tests skip at once
        // instead of trying again.
        static FakeServer* server = [] {
            auto* s = new FakeServer();
            if (!s->start()) {
                delete s;
                return (FakeServer*)nullptr;
            }
            // The object is never deleted; at exit only the child process and the folder are
            // cleared away.
            std::atexit([] { if (server) server->stop(); });
            return s;
        }();
        if (!server && why) *why = "python3 or openssl missing: the loopback HTTPS server cannot run";
        return server;
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string base() const { return "https://" + host(); }
    // The certificate is self-signed, so it also serves as the authority the client checks
    // against.
    std::filesystem::path caFile() const { return dir_ / "cert.pem"; }
    platform::HTTPClient& client() { return client_; }

    // Replaces the script and forgets earlier requests.
    void script(const std::vector<std::pair<std::string, std::vector<Reply>>>& routes) {
        nlohmann::json r = nlohmann::json::object();
        for (const auto& [path, replies] : routes) {
            auto list = nlohmann::json::array();
            for (const auto& reply : replies) {
                nlohmann::json o = {{"status", reply.status}, {"delay", reply.delay}};
                // JSON text must be valid UTF-8, and dump() throws on other bytes, so raw picture
                // data travels as base64.
                if (reply.binary) o["body64"] = base64(reply.body);
                else o["body"] = reply.body;
                nlohmann::json h = nlohmann::json::object();
                for (const auto& [k, v] : reply.headers) h[k] = v;
                o["headers"] = h;
                list.push_back(o);
            }
            r[path] = list;
        }
        // Emptied before the new routes are published, so no request answered from the new script
        // can be wiped from the log.
        std::ofstream(dir_ / "requests.log", std::ios::trunc).close();
        // The number grows with each call, so two scripts with equal routes still give different
        // documents.
        nlohmann::json doc = {{"generation", ++generation_}, {"routes", r}};
        std::ofstream out(dir_ / "routes.json.tmp", std::ios::trunc);
        out << doc.dump();
        out.close();
        // The finished file replaces the old one in a single step, so the server cannot read a
        // half-written script. It has to be closed first, or buffered text could be missing.
        std::filesystem::rename(dir_ / "routes.json.tmp", dir_ / "routes.json");
    }

    std::vector<Request> requests() const {
        std::vector<Request> list;
        std::ifstream in(dir_ / "requests.log");
        std::string line;
        while (std::getline(in, line)) {
            // Parsing without exceptions lets a line that is incomplete or not JSON be skipped.
            auto o = nlohmann::json::parse(line, nullptr, false);
            if (o.is_discarded()) continue;
            list.push_back({o.value("path", ""), o.value("query", ""), o.value("agent", "")});
        }
        return list;
    }

    // Three bytes become four characters: "Man" gives "TWFu". A remainder is padded: "M" gives
    // "TQ==" and "Ma" gives "TWE=". The casts to uint8_t matter, since a negative char would
    // spread its sign over the upper bits and index outside the alphabet.
    static std::string base64(const std::string& bytes) {
        static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        size_t i = 0;
        for (; i + 2 < bytes.size(); i += 3) {
            uint32_t v = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8 | uint8_t(bytes[i + 2]);
            out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
        }
        if (bytes.size() - i == 1) {
            uint32_t v = uint8_t(bytes[i]) << 16;
            out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
        } else if (bytes.size() - i == 2) {
            uint32_t v = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8;
            out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
        }
        return out;
    }

private:
    bool start() {
        // The process id keeps test programs that run at the same time apart; a folder left under
        // a reused id is removed first.
        dir_ = std::filesystem::temp_directory_path() / ("vantile-fake-https-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::string cmd = "cd '" + dir_.string() +
                          "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 "
                          "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return false;
        std::string program = std::string(VANTILE_SOURCE_DIR) + "/app/library/tests/fake_https_server.py";
        std::string dir = dir_.string();
        const char* argv[] = {"python3", program.c_str(), dir.c_str(), nullptr};
        // The server must not hold the test's output open, or a crashed test would
        // leave a reader of its output waiting.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // Returns the error number itself and does not use errno; zero means the child was
        // created, not that the server is ready.
        int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return false;
        // Waits up to 200 times 25 ms, about five seconds, for the port file. port_ stays 0 until
        // a number can be read.
        for (int i = 0; i < 200; ++i) {
            std::ifstream in(dir_ / "port");
            if (in >> port_) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (port_ == 0) {
            stop();
            return false;
        }
        client_.setCAFile(caFile());
        // Gives the server an empty script before any test uses it.
        script({});
        return true;
    }
    void stop() {
        // The check matters because kill() with pid 0 would signal the whole process group.
        // waitpid() then reaps the child so that no zombie stays behind.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
        // The error_code form does not throw, which would end the program badly during exit.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::filesystem::path dir_;
    pid_t pid_ = 0;
    int port_ = 0;
    int generation_ = 0;
    platform::HTTPClient client_;
};

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body, and
// only once per scope because it declares why_.
#define VANTILE_NEED_SERVER(var)                       \
    std::string why_;                                   \
    auto* var = libtest::FakeServer::get(&why_);        \
    if (!var) GTEST_SKIP() << why_;

}  // namespace vantile::library::libtest
