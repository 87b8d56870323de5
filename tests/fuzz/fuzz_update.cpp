// The update server's answer: an optional first line of three digits is the status (200 without
// it), the rest is the body; read the way the update check reads what the request returns.
//
// JUCE's HTTP stream waits at least 100 ms per request, so the answer is served on 127.0.0.1 and
// fetched through the request only when TOLVANI_FUZZ_SERVE is set (corpus and regression runs);
// otherwise the target hands the check what the request returns for it: the body of a status-200
// answer of at most maxAnswerBytes, else nothing.

#include "FuzzSupport.h"

#include "plugin/PluginConfig.h"
#include "plugin/UpdateRequest.h"
#include "plugin/VersionCheck.h"
#include "support/LoopbackHttpServer.h"

#include <cctype>
#include <cstdlib>

namespace
{
tolvani::test::LoopbackHttpServer* server = nullptr;

juce::String fetchServed (int status, const std::string& body)
{
    server->respondWith (status, body);
    UpdateRequest request;
    return request.fetch (juce::URL (juce::String (server->getBaseAddress()) + PluginConfig::updatePath));
}

juce::String answerFor (int status, const std::string& body)
{
    if (status != 200 || body.size() > (std::size_t) UpdateRequest::maxAnswerBytes)
        return {};

    return juce::String::fromUTF8 (body.data(), (int) body.size());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    std::string body (reinterpret_cast<const char*> (data), size);
    int status = 200;

    if (size >= 4 && data[3] == '\n' && std::isdigit (data[0]) && std::isdigit (data[1]) && std::isdigit (data[2]))
    {
        status = std::stoi (body.substr (0, 3));
        body.erase (0, 4);
    }
    const auto answer = server != nullptr ? fetchServed (status, body) : answerFor (status, body);

    const auto newer = isNewerVersion (readAnnouncedVersion (answer), PluginConfig::builtInVersion);
    juce::ignoreUnused (newer);
    return 0;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    tolvani::fuzz::workspace();

    if (std::getenv ("TOLVANI_FUZZ_SERVE") != nullptr)
        server = new tolvani::test::LoopbackHttpServer();

    return 0;
}
