// The update server's answer: the first two bytes choose the status (100 to 599), the rest is
// the body. Served on 127.0.0.1, fetched and read the way the update check does.

#include "FuzzSupport.h"

#include "plugin/PluginConfig.h"
#include "plugin/UpdateRequest.h"
#include "plugin/VersionCheck.h"
#include "support/LoopbackHttpServer.h"

namespace
{
tolvani::test::LoopbackHttpServer* server = nullptr;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return -1;

    const int status = 100 + ((data[0] << 8) | data[1]) % 500;
    server->respondWith (status, std::string (reinterpret_cast<const char*> (data) + 2, size - 2));

    UpdateRequest request;
    const auto answer = request.fetch (juce::URL (juce::String (server->getBaseAddress()) + PluginConfig::updatePath));
    const auto newer = isNewerVersion (readAnnouncedVersion (answer), PluginConfig::builtInVersion);
    juce::ignoreUnused (newer);
    return 0;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    tolvani::fuzz::workspace();
    server = new tolvani::test::LoopbackHttpServer();
    return 0;
}
