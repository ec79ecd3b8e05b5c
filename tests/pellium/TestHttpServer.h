// A tiny HTTP/1.1 server on 127.0.0.1 for loading tests: one thread, one
// connection at a time (or, when asked, a thread per connection, so that a slow
// answer does not hold up the others), each answered by the test's handler. The handler sees
// the request's start line and headers and returns the raw bytes to send, or
// asks for one of the misbehaviours a real server shows.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httptest {

struct HttpRequest {
    std::string method;
    std::string target;  // path and query
    std::string headers; // raw header lines
    std::string body;

    // The value of a header (case-insensitive name), or empty.
    std::string Header(const std::string& name) const {
        std::string lowerHeaders = headers, lowerName = name + ":";
        for (auto& c : lowerHeaders) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        for (auto& c : lowerName) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        const auto at = lowerHeaders.find("\r\n" + lowerName);
        if (at == std::string::npos) return {};
        const auto start = headers.find_first_not_of(' ', at + 2 + lowerName.size());
        const auto end = headers.find("\r\n", start);
        return headers.substr(start, end - start);
    }
};

struct HttpReply {
    std::string bytes;      // sent as they are
    bool hang = false;      // send nothing and keep the connection until the server stops
    bool reset = false;     // send nothing and end the connection with a reset
};

// A complete response with a Content-Length.
inline std::string Reply(int status, const std::string& body, const std::string& extraHeaders = "",
                            const std::string& contentType = "text/html; charset=utf-8") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" +
           body;
}

class Server {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    explicit Server(Handler handler, bool concurrent = false) : handler_(std::move(handler)), concurrent_(concurrent) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;  // any free port
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        int len = sizeof addr;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(listener_, 16);
        thread_ = std::thread([this] { Run(); });
    }

    ~Server() {
        stopping_ = true;
        closesocket(listener_);
        {
            std::lock_guard lock(lock_);
            for (SOCKET s : held_) closesocket(s);
        }
        thread_.join();
        for (std::thread& t : connections_) t.join();
        WSACleanup();
    }

    int Port() const { return port_; }
    std::wstring Url(const std::string& path) const {
        const std::string s = "http://127.0.0.1:" + std::to_string(port_) + path;
        return std::wstring(s.begin(), s.end());
    }
    std::vector<HttpRequest> Requests() {
        std::lock_guard lock(lock_);
        return requests_;
    }

private:
    void Run() {
        while (!stopping_) {
            SOCKET client = accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) break;
            if (concurrent_)
                connections_.emplace_back([this, client] { Serve(client); });
            else
                Serve(client);
        }
    }

    void Serve(SOCKET client) {
        HttpRequest request;
        if (!Read(client, request)) {
            closesocket(client);
            return;
        }
        {
            std::lock_guard lock(lock_);
            requests_.push_back(request);
        }
        HttpReply reply = handler_(request);
        if (reply.hang) {
            std::lock_guard lock(lock_);
            held_.push_back(client);  // closed when the server stops
            return;
        }
        if (reply.reset) {
            // A zero linger time makes the close a reset instead of an orderly end.
            const linger abort{1, 0};
            setsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
            closesocket(client);
            return;
        }
        send(client, reply.bytes.data(), static_cast<int>(reply.bytes.size()), 0);
        shutdown(client, SD_SEND);
        closesocket(client);
    }

    static bool Read(SOCKET client, HttpRequest& request) {
        std::string data;
        char buf[4096];
        std::size_t headerEnd;
        while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
            const int n = recv(client, buf, sizeof buf, 0);
            if (n <= 0) return false;
            data.append(buf, n);
        }
        const auto lineEnd = data.find("\r\n");
        const std::string line = data.substr(0, lineEnd);
        const auto sp1 = line.find(' '), sp2 = line.rfind(' ');
        request.method = line.substr(0, sp1);
        request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        request.headers = data.substr(lineEnd, headerEnd - lineEnd + 2);
        const std::string lengthText = request.Header("Content-Length");
        const std::size_t length = lengthText.empty() ? 0 : std::stoul(lengthText);
        request.body = data.substr(headerEnd + 4);
        while (request.body.size() < length) {
            const int n = recv(client, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.body.append(buf, n);
        }
        return true;
    }

    Handler handler_;
    bool concurrent_ = false;
    std::vector<std::thread> connections_;  // touched by the accepting thread only, joined at the end
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::vector<HttpRequest> requests_;
    std::vector<SOCKET> held_;
};

}  // namespace httptest
