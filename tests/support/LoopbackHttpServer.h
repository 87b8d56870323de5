/*
 * Tests drive the server from their own thread while the constructor's worker thread runs serve().
 * The constructor binds to a port the kernel picks and reads it back before starting the worker.
 * For each connection the worker copies the behaviour and response under the mutex, then answers,
 * closes or holds it. Held connections stay open until stop(), which the destructor calls and
 * which joins the worker before closing anything.
 */
#pragma once

// A small HTTP server on 127.0.0.1 for tests: answers every request the same configured way,
// counts connections and records request lines. Header-only; POSIX sockets.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tolvani::test
{

class LoopbackHttpServer
{
public:
    enum class Behaviour
    {
        respond,            // read the request, send the configured response, close
        closeAtOnce,        // accept and close without reading or answering
        staySilent,         // accept and hold the connection open, never answering
        stallAfterHeaders   // send a 200 status line and headers promising a body, then hold
    };

    LoopbackHttpServer()
    {
        listener = ::socket (AF_INET, SOCK_STREAM, 0);

        if (listener < 0)
            throw std::runtime_error ("socket() failed");

        const int yes = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // Port 0 asks the kernel for any free port; getsockname below reads back the one chosen,
        // which getPort and getBaseAddress report.
        address.sin_port = 0;

        socklen_t length = sizeof (address);

        if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::listen (listener, 16) != 0
            || ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        {
            ::close (listener);
            throw std::runtime_error ("cannot listen on 127.0.0.1");
        }

        port = ntohs (address.sin_port);
        // Started only after listen() succeeds, since serve() polls listener from its first
        // iteration.
        worker = std::thread ([this] { serve(); });
    }

    ~LoopbackHttpServer() { stop(); }

    LoopbackHttpServer (const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator= (const LoopbackHttpServer&) = delete;

    // Stops accepting and closes every held connection; later connections are refused.
    void stop()
    {
        // The exchange lets stop run only once, so the destructor returns here after an explicit
        // stop. The worker sees the cleared flag within one 10 ms poll and is joined before any
        // descriptor is closed.
        if (! running.exchange (false))
            return;

        worker.join();
        ::close (listener);

        for (auto fd : heldConnections)
            ::close (fd);

        heldConnections.clear();
    }

    int getPort() const noexcept { return port; }
    std::string getBaseAddress() const { return "http://127.0.0.1:" + std::to_string (port); }

    // A 127.0.0.1 address on which nothing listens.
    static std::string refusingAddress()
    {
        // The server is torn down before returning, so its listener is closed and connections to
        // the port are refused while nothing else takes it.
        LoopbackHttpServer closed;
        closed.stop();
        return closed.getBaseAddress();
    }

    void respondWith (int status, const std::string& body, const std::string& extraHeaders = {})
    {
        // extraHeaders goes in before the blank line, so each header in it must end with \r\n;
        // Content-Length counts body bytes, e.g. body {} gives Content-Length: 2.
        std::string response = "HTTP/1.1 " + std::to_string (status) + " " + reason (status) + "\r\n"
                             + "Content-Type: application/json\r\n"
                             + "Content-Length: " + std::to_string (body.size()) + "\r\n"
                             + "Connection: close\r\n"
                             + extraHeaders
                             + "\r\n" + body;
        const std::lock_guard<std::mutex> lock (mutex);
        behaviour = Behaviour::respond;
        rawResponse = std::move (response);
    }

    void behave (Behaviour newBehaviour)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        behaviour = newBehaviour;
    }

    int connectionCount() const noexcept { return connections.load(); }

    std::vector<std::string> requestLines() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return lines;
    }

    bool waitForConnections (int count, int timeoutMs) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        // Polls every 2 ms; returns true at once when enough connections were already accepted,
        // false once timeoutMs has passed.
        while (connections.load() < count)
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        return true;
    }

private:
    int listener = -1;
    int port = 0;
    std::atomic<bool> running { true };
    std::atomic<int> connections { 0 };
    std::thread worker;
    std::vector<int> heldConnections;   // worker thread only, until stop() has joined it

    mutable std::mutex mutex;
    Behaviour behaviour = Behaviour::respond;
    // Served until respondWith is first called: a 404 with an empty body.
    std::string rawResponse = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    std::vector<std::string> lines;

    static const char* reason (int status)
    {
        switch (status)
        {
            case 200: return "OK";
            case 301: return "Moved Permanently";
            case 302: return "Found";
            case 404: return "Not Found";
            case 500: return "Internal Server Error";
            default:  return "Status";
        }
    }

    static bool waitReadable (int fd, int timeoutMs)
    {
        pollfd p { fd, POLLIN, 0 };
        // True when poll reports the descriptor ready within timeoutMs; a timeout (0) or an error
        // (-1) both give false.
        return ::poll (&p, 1, timeoutMs) > 0;
    }

    static void sendAll (int fd, const std::string& data)
    {
        size_t sent = 0;

        while (sent < data.size())
        {
            // MSG_NOSIGNAL keeps a client that already closed from raising SIGPIPE in the test
            // process; a failed send gives up on the rest silently.
            const auto n = ::send (fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);

            if (n <= 0)
                return;

            sent += (size_t) n;
        }
    }

    // Reads up to the blank line that ends the request head; returns the first line.
    static std::string readRequestHead (int fd)
    {
        std::string head;
        char buffer[512];

        // Stops at the end of the head, after 16384 bytes, after 2 s with nothing to read, or when
        // the peer closes or recv fails; any body is never read.
        while (head.find ("\r\n\r\n") == std::string::npos && head.size() < 16384)
        {
            if (! waitReadable (fd, 2000))
                break;

            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);

            if (n <= 0)
                break;

            head.append (buffer, (size_t) n);
        }

        // Without a CRLF, find gives npos and all the text read is returned; nothing read gives an
        // empty line.
        return head.substr (0, head.find ("\r\n"));
    }

    void serve()
    {
        while (running.load())
        {
            if (! waitReadable (listener, 10))
                continue;

            const int fd = ::accept (listener, nullptr, nullptr);

            if (fd < 0)
                continue;

            // Counted right after accept, so closeAtOnce connections count as well.
            ++connections;

            Behaviour current;
            std::string response;
            {
                const std::lock_guard<std::mutex> lock (mutex);
                current = behaviour;
                response = rawResponse;
            }

            if (current == Behaviour::closeAtOnce)
            {
                ::close (fd);
                continue;
            }

            const auto line = readRequestHead (fd);
            {
                const std::lock_guard<std::mutex> lock (mutex);
                lines.push_back (line);
            }

            switch (current)
            {
                case Behaviour::respond:
                    sendAll (fd, response);
                    ::shutdown (fd, SHUT_WR);
                    ::close (fd);
                    break;

                case Behaviour::stallAfterHeaders:
                    // Promises 1000 body bytes but sends one, so the client waits for the rest
                    // until stop closes it.
                    sendAll (fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n{");
                    heldConnections.push_back (fd);
                    break;

                case Behaviour::staySilent:
                case Behaviour::closeAtOnce:
                    heldConnections.push_back (fd);
                    break;
            }
        }
    }
};

} // namespace tolvani::test
