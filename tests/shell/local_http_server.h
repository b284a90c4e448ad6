/*
 * Answers HTTP requests on the loopback address from a background thread, so that client code can
 * be tested without a network. The constructor binds and listens before it starts the thread, so
 * url() can be used at once. The thread takes one connection at a time, records its request line
 * and sends the fixed answer, or keeps the connection open without one. The recorded lines are
 * shared with the test under a mutex, and the destructor stops the thread before the socket
 * closes.
 */
#pragma once

// A small HTTP server on 127.0.0.1 for tests, on a port of its own.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tv::shell::test_fakes {

// A one-answer HTTP server on 127.0.0.1: every connection gets `status`
// and `body`, or no answer at all while `silent`.
class LocalHttpServer {
public:
    LocalHttpServer(int status, std::string body, bool silent = false)
        : status_(status), body_(std::move(body)), silent_(silent) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed port asks the system for a free one, and getsockname then reads which it
        // chose. Tests running side by side do not collide.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "the test server could not listen";
        }
        port_ = ntohs(address.sin_port);
        // Started last, since the thread uses the listener from its first step.
        thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
    }
    ~LocalHttpServer() {
        thread_.request_stop();
        // The thread must have ended before the listener closes, or it would go on polling a
        // descriptor number that may by then belong to something else.
        thread_.join();
        close(listener_);
    }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> request_lines() {
        std::scoped_lock lock(mutex_);
        return request_lines_;
    }

private:
    void serve(const std::stop_token& stop) {
        std::vector<int> held;  // silent connections stay open until the end
        while (!stop.stop_requested()) {
            pollfd ready{.fd = listener_, .events = POLLIN, .revents = 0};
            // The 20 ms limit lets the loop look at the stop request again when no client comes.
            if (poll(&ready, 1, 20) <= 0) continue;
            const int connection = accept(listener_, nullptr, nullptr);
            if (connection < 0) continue;
            const std::string request = read_request(connection, stop);
            {
                std::scoped_lock lock(mutex_);
                // For "GET /a HTTP/1.1" and its headers only that first line is kept. Without a
                // line end the whole text is kept.
                request_lines_.push_back(request.substr(0, request.find("\r\n")));
            }
            if (silent_) {
                held.push_back(connection);
                continue;
            }
            const std::string answer = "HTTP/1.1 " + std::to_string(status_) +
                                       " X\r\nContent-Type: application/json\r\n"
                                       "Content-Length: " +
                                       std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
            (void)!write(connection, answer.data(), answer.size());
            close(connection);
        }
        for (int connection : held) close(connection);
    }

    static std::string read_request(int connection, const std::stop_token& stop) {
        std::string request;
        char buffer[1024];
        // Reads up to the blank line after the headers; a body is not waited for. A client that
        // sends too little is given up when it closes or when the server stops.
        while (request.find("\r\n\r\n") == std::string::npos && !stop.stop_requested()) {
            pollfd ready{.fd = connection, .events = POLLIN, .revents = 0};
            if (poll(&ready, 1, 20) <= 0) continue;
            const ssize_t got = read(connection, buffer, sizeof buffer);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        return request;
    }

    int status_;
    std::string body_;
    bool silent_;
    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> request_lines_;
    std::jthread thread_;
};

}  // namespace tv::shell::test_fakes
