/*
 * Tests the update check on two levels: the pure functions isNewerVersion and readAnnouncedVersion
 * on literal inputs, and PluginConfig's request against a LoopbackHttpServer on this machine. The
 * fixture points the application-data locations at a temporary folder and the update server at the
 * loopback server in SetUp, and resets both in TearDown. runCheck creates a fresh PluginConfig,
 * starts one check and pumps messages until a CountingListener has heard a change, so each case
 * reads both how many announcements came and what isUpdateAvailable said at that moment. Further
 * tests cover time-outs, cancelling on destruction, a refused redirect, merged repeated starts and
 * results stored with no listener.
 */
#include "PluginConfig.h"
#include "Resources.h"
#include "VersionCheck.h"
#include "common/MessagePump.h"
#include "fixtures/TempFolder.h"
#include "support/AssertionLog.h"
#include "support/FinishesWithin.h"
#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using tolvani::test::LoopbackHttpServer;

TEST (VersionCheck, ComparesUpToThreePartsWithMissingPartsAsZero)
{
    struct Row
    {
        const char* remote;
        bool newer;
    };

    const Row rows[] = {
        { "2.0", false }, { "2", false }, { "1.9.9", false }, { "2.0.0", false }, { "2.0.0.1", false },
        { "2.0.1", true }, { "2.1", true }, { "3", true }, { "10.0", true }, { "2.0.1beta", true },
        { "2.0beta", false }, { "rc2.1", false }, { "", false }, { "0", false }, { "-3", false },
        { " 3", true }, { "+3", true }, { "99999999999999999999.0", true }, { "-99999999999999999999", false },
        { "2..1", true }, { "\"2.1\"", false },
    };

    for (const auto& row : rows)
        EXPECT_EQ (isNewerVersion (row.remote, "2.0"), row.newer) << '"' << row.remote << '"';

    // Missing parts of the local version count as zero too, so a local 2 compares as 2.0.0.
    EXPECT_TRUE (isNewerVersion ("2.0.1", "2"));
    EXPECT_FALSE (isNewerVersion ("2", "2.0.1"));
}

TEST (VersionCheck, TakesVersionOnlyFromATopLevelObject)
{
    struct Row
    {
        const char* answer;
        const char* version;
    };

    // Only a string or number under version in the outermost object counts, and a number comes
    // back as its text; a nested object, array, bare value, HTML or empty answer gives the empty
    // string.
    const Row rows[] = {
        { R"({"version":"2.1"})", "2.1" },
        { R"({ "name": "piano", "version": "3.0.1" })", "3.0.1" },
        { R"({"version":3})", "3" },
        { R"({"data":{"version":"9"}})", "" },
        { R"(["9.0"])", "" },
        { R"("9.0")", "" },
        { "9.0", "" },
        { R"({"other":1})", "" },
        { "<html>error</html>", "" },
        { "", "" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (readAnnouncedVersion (row.answer), row.version) << row.answer;
}

TEST (VersionCheck, RefusesAnswersNestedDeeperThanAnyRealOne)
{
    // Builds depth opening brackets followed by as many closing ones; for example, nested (2) is
    // [[]].
    const auto nested = [] (int depth)
    {
        return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
    };

    // The largest answer taken, all opening brackets: deep enough to overflow a 512 KB stack (a
    // secondary thread's default on macOS) in a parser that recurses per level.
    const auto bomb = juce::String::repeatedString ("[", UpdateRequest::maxAnswerBytes);

    // Parses on a thread with a 512 KB stack, so a parser that recursed once per bracket would
    // crash the process instead of returning.
    struct SmallStackThread : public juce::Thread
    {
        explicit SmallStackThread (const juce::String& a) : juce::Thread ("small stack", 512 * 1024), answer (a) {}
        void run() override { version = readAnnouncedVersion (answer); }
        const juce::String answer;
        // Starts as "not read", so an empty result shows that run really assigned it.
        juce::String version { "not read" };
    } thread (bomb);

    ASSERT_TRUE (thread.startThread());
    // The 10-second wait bounds a hang as well as a crash.
    ASSERT_TRUE (thread.waitForThreadToExit (10000));
    EXPECT_EQ (thread.version, "");

    struct Row
    {
        juce::String answer;
        const char* version;
    };

    // Real nesting a few levels deep is accepted, and brackets inside a JSON string do not count
    // as nesting; the third answer, which is not valid JSON and has 41 levels, yields no version.
    const Row rows[] = {
        { "{\"version\":\"2.1\",\"downloads\":[{\"os\":[\"mac\",\"linux\"]}]}", "2.1" },
        { "{\"note\":\"\\\"" + juce::String::repeatedString ("[{", 40) + "\",\"version\":\"2.1\"}", "2.1" },
        { "{\"note\":'\"',\"x\":" + nested (40) + ",\"version\":\"9.0\"}", "" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (readAnnouncedVersion (row.answer), row.version) << row.answer;
}

namespace
{
// Registers in its constructor and unregisters in its destructor, so the config it refers to must
// outlive it; each callback counts itself and samples isUpdateAvailable at that moment.
struct CountingListener : public juce::ChangeListener
{
    explicit CountingListener (PluginConfig& c) : config (c) { config.addChangeListener (this); }
    ~CountingListener() override { config.removeChangeListener (this); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        ++calls;
        lastResult = config.isUpdateAvailable();
    }

    PluginConfig& config;
    int calls = 0;
    bool lastResult = false;
};

// PluginConfig objects in temporary application-data locations, asking a loopback server.
class UpdateCheckTest : public ::testing::Test
{
protected:
    // The user and common data folders are created under this temporary folder, so the checks read
    // and write there.
    tolvani::fixtures::TempFolder root { "tolvani-update-test" };
    LoopbackHttpServer server;

    void SetUp() override
    {
        // These hooks are static, so TearDown must reset them, or later tests would still point at
        // this folder and server.
        Resources::setApplicationDataLocationsForTesting (root.getChildFile ("user"), root.getChildFile ("common"));
        PluginConfig::setUpdateServerForTesting (server.getBaseAddress());
    }

    void TearDown() override
    {
        PluginConfig::setUpdateServerForTesting ({});
        Resources::setApplicationDataLocationsForTesting ({}, {});
    }

    struct Outcome
    {
        int calls;
        bool result;
    };

    // One check on a new object; waits for its change callback.
    static Outcome runCheck()
    {
        // Declared before the listener so it outlives it, as CountingListener's destructor needs.
        PluginConfig config;
        CountingListener listener (config);
        config.startUpdateCheck();
        // Waits up to 20 seconds for the first announcement.
        pumpMessagesUntil ([&] { return listener.calls > 0; }, 20000);
        // Extra pumping gives a second, late announcement the chance to arrive, which makes a
        // count of 1 meaningful.
        pumpMessages (20);
        return { listener.calls, listener.lastResult };
    }

    static std::string versionAnswer (const std::string& version)
    {
        // Puts the version in a top-level object beside another key, which is the shape
        // readAnnouncedVersion accepts.
        return "{\"product\":\"tolvani piano 2\",\"version\":\"" + version + "\"}";
    }
};
} // namespace

// Answers that made the pre-check read past the text or JUCE's parser overflow its integers are
// refused before parsing; numbers that fit are still read.
TEST (VersionCheck, RefusesMalformedTextAndNumbersTooLongToHold)
{
    const auto fromBytes = [] (const juce::MemoryBlock& bytes)
    {
        return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
    };

    // The limits shown: up to 18 digits in a number pass and 19 are refused, exponents of up to 9
    // digits pass and 10 are refused, digits inside strings are not counted, and a minus sign with
    // no digit after it refuses the answer.
    const struct
    {
        const char* what;
        juce::String answer;
        const char* version;
    } rows[] = {
        { "backslash before a malformed byte", fromBytes (tolvani::testing::regressionInput ("update", "backslash-then-malformed-utf8.json")), "" },
        { "forty-digit number", fromBytes (tolvani::testing::regressionInput ("update", "long-digit-string.json")), "" },
        { "forty-digit exponent", fromBytes (tolvani::testing::regressionInput ("update", "long-exponent.json")), "" },
        { "malformed byte outside strings", juce::String::fromUTF8 ("{\"version\":\"2.1\"}\xe2\x41", 20), "" },
        { "long digit string inside a string", "{\"version\":\"2.1\",\"n\":\"" + juce::String::repeatedString ("9", 40) + "\"}", "2.1" },
        { "eighteen digits", "{\"version\":\"2.1\",\"n\":-999999999999999999,\"x\":1.5e300}", "2.1" },
        { "nineteen digits", "{\"version\":\"2.1\",\"n\":9999999999999999999}", "" },
        { "nine-digit exponents", "{\"version\":\"2.1\",\"n\":[1e999999999,-1.5E-999999999,2e+000000001]}", "2.1" },
        { "ten-digit exponent", "{\"version\":\"2.1\",\"n\":1e9999999999}", "" },
        { "ten-digit negative exponent", "{\"version\":\"2.1\",\"n\":-1.5e-9903883139}", "" },
        { "minus before a letter", juce::String::fromUTF8 ("{\"version\":\"2.1\",\"n\":[-\xe4\xb8\x80" "999999999999999999]}"), "" },
        { "minus at the end", "{\"version\":\"2.1\",\"n\":-", "" },
        { "minus inside a string", "{\"version\":\"2.1\",\"n\":\"- x\"}", "2.1" },
        { "long number after a zero byte", juce::String::fromUTF8 ("{\"version\":\"2.1\",\"n\":[2,-\0" "7,-5555555555555555555555]}", 53), "" },
        { "non-ASCII text", juce::String::fromUTF8 ("{\"note\":\"\xc3\xa9\xf0\x9f\x8e\xb9\",\"version\":\"2.1\"}"), "2.1" },
    };
    // Making the malformed answers raised JUCE's assertions on malformed UTF-8; reading them raises none.
    tolvani::testing::takeAssertions();

    for (const auto& row : rows)
        EXPECT_EQ (readAnnouncedVersion (row.answer), row.version) << row.what;
}

TEST_F (UpdateCheckTest, AnswersOfTheServer)
{
    // 5000 bytes of padding make this answer larger than maxAnswerBytes, so it is refused even
    // though it names 9.0.
    const std::string large = "{\"version\":\"9.0\",\"padding\":\"" + std::string (5000, 'x') + "\"}";
    // The fixed text is 30 bytes, 28 before the padding and 2 after it, so padding of
    // maxAnswerBytes - 30 makes the answer exactly maxAnswerBytes long, which is still read.
    const std::string atLimit = "{\"version\":\"9.0\",\"padding\":\""
                                + std::string (UpdateRequest::maxAnswerBytes - 30, 'x') + "\"}";
    ASSERT_EQ (atLimit.size(), (size_t) UpdateRequest::maxAnswerBytes);

    struct Case
    {
        const char* what;
        int status;
        std::string body;
        bool newer;
    };

    // The results show the local version comparing equal to 2.0; any status other than 200 refuses
    // even a newer body.
    const Case cases[] = {
        { "same version", 200, versionAnswer ("2.0"), false },
        { "same version, more parts", 200, versionAnswer ("2.0.0"), false },
        { "patch", 200, versionAnswer ("2.0.1"), true },
        { "minor", 200, versionAnswer ("2.1"), true },
        { "major", 200, versionAnswer ("3"), true },
        { "older", 200, versionAnswer ("1.9.9"), false },
        { "shorter", 200, versionAnswer ("2"), false },
        { "array", 200, "[\"9.0\"]", false },
        { "plain string", 200, "\"9.0\"", false },
        { "not JSON", 200, "<html>9.0</html>", false },
        { "no version", 200, "{\"name\":\"tolvani piano 2\"}", false },
        { "empty", 200, "", false },
        { "error status", 404, versionAnswer ("9.0"), false },
        { "server error", 500, versionAnswer ("9.0"), false },
        { "larger than the limit", 200, large, false },
        { "exactly at the limit", 200, atLimit, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        server.respondWith (c.status, c.body);
        // Each case must open exactly one new connection, so comparing the counts before and after
        // catches retries and skipped requests.
        const auto before = server.connectionCount();

        const auto outcome = runCheck();

        EXPECT_EQ (outcome.calls, 1);
        EXPECT_EQ (outcome.result, c.newer);
        EXPECT_EQ (server.connectionCount(), before + 1);
    }

    // Every request sent during the cases was the same GET line.
    for (const auto& line : server.requestLines())
        EXPECT_EQ (line, "GET /api/products/1 HTTP/1.1");
}

TEST_F (UpdateCheckTest, RedirectToPlainHttpIsNotFollowed)
{
    LoopbackHttpServer target;
    target.respondWith (200, versionAnswer ("9.0"));
    // A 302 points at a second, plain-HTTP loopback server; the check must stop there, count as no
    // update and still announce once.
    server.respondWith (302, "", "Location: " + target.getBaseAddress() + "/api/products/1\r\n");

    const auto outcome = runCheck();

    EXPECT_EQ (outcome.calls, 1);
    EXPECT_FALSE (outcome.result);
    EXPECT_EQ (server.connectionCount(), 1);
    EXPECT_EQ (target.connectionCount(), 0);
}

TEST_F (UpdateCheckTest, FailedRequestsCountAsNoUpdateAndAreStillAnnounced)
{
    {
        SCOPED_TRACE ("connection closed without an answer");
        // The server accepts the connection and closes it without writing anything.
        server.behave (LoopbackHttpServer::Behaviour::closeAtOnce);
        const auto outcome = runCheck();
        EXPECT_EQ (outcome.calls, 1);
        EXPECT_FALSE (outcome.result);
    }
    {
        SCOPED_TRACE ("connection refused");
        // An address where nothing listens, so the connection itself fails.
        PluginConfig::setUpdateServerForTesting (LoopbackHttpServer::refusingAddress());
        const auto outcome = runCheck();
        EXPECT_EQ (outcome.calls, 1);
        EXPECT_FALSE (outcome.result);
    }
}

TEST_F (UpdateCheckTest, SilentServerEndsTheCheckWithinTheTimeOut)
{
    // One server sends nothing at all, the other sends headers and never finishes the body, so the
    // time-out must cover the body read too.
    for (auto behaviour : { LoopbackHttpServer::Behaviour::staySilent, LoopbackHttpServer::Behaviour::stallAfterHeaders })
    {
        SCOPED_TRACE (behaviour == LoopbackHttpServer::Behaviour::staySilent ? "silent" : "stalled body");
        server.behave (behaviour);
        const auto start = juce::Time::getMillisecondCounter();

        const auto outcome = runCheck();

        EXPECT_EQ (outcome.calls, 1);
        EXPECT_FALSE (outcome.result);
        // Allows 5 seconds past timeoutMs for thread start-up and message pumping.
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, (juce::uint32) (UpdateRequest::timeoutMs + 5000));
    }
}

TEST_F (UpdateCheckTest, DestructionCancelsARequestInFlight)
{
    for (auto behaviour : { LoopbackHttpServer::Behaviour::staySilent, LoopbackHttpServer::Behaviour::stallAfterHeaders })
    {
        SCOPED_TRACE (behaviour == LoopbackHttpServer::Behaviour::staySilent ? "silent" : "stalled body");
        server.behave (behaviour);
        const auto before = server.connectionCount();

        // Declared before config, so it is still alive when config is destroyed.
        struct : public juce::ChangeListener
        {
            void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
            int calls = 0;
        } listener;

        auto config = std::make_unique<PluginConfig>();
        config->addChangeListener (&listener);
        config->startUpdateCheck();
        // Waits until the server holds the connection, then 100 ms more, so destruction meets a
        // request in flight.
        ASSERT_TRUE (server.waitForConnections (before + 1, 10000));
        juce::Thread::sleep (100);

        const auto start = juce::Time::getMillisecondCounter();
        // The time taken by this reset is the time destruction blocks.
        config.reset();
        // Well below the request's own time-out: the request was cancelled, not waited out.
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, (juce::uint32) UpdateRequest::timeoutMs - 1000u);

        // Even after pumping, a cancelled check announces nothing.
        pumpMessages (50);
        EXPECT_EQ (listener.calls, 0);
    }
}

TEST_F (UpdateCheckTest, DestructionWithin100MsMakesNoRequest)
{
    server.respondWith (200, versionAnswer ("9.0"));

    int calls = 0;
    double started = 0.0;
    {
        PluginConfig config;
        CountingListener listener (config);
        started = juce::Time::getMillisecondCounterHiRes();
        // Relies on no connection being opened in the first 100 ms after the start.
        config.startUpdateCheck();
        juce::Thread::sleep (20);
        // Sampled before the end of the block destroys the listener and the config.
        calls = listener.calls;
    }
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;

    // Pumps for 300 ms after destruction, so a stray request or announcement would show.
    pumpMessages (300);
    // If the thread was paused for 100 ms or more, a request was allowed, so the test is skipped
    // rather than failed.
    if (elapsed >= 100.0)
        GTEST_SKIP() << "the machine paused this thread for " << elapsed << " ms";
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (server.connectionCount(), 0);
}

TEST_F (UpdateCheckTest, SecondStartWhileRunningMakesNoSecondRequest)
{
    server.respondWith (200, versionAnswer ("2.1"));

    PluginConfig config;
    CountingListener listener (config);

    config.startUpdateCheck();
    // The second start falls while the first check runs and is merged into it.
    config.startUpdateCheck();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return listener.calls > 0; }, 20000));
    // Leaves time for a second answer or announcement, which must not come.
    pumpMessages (300);

    EXPECT_EQ (server.connectionCount(), 1);
    EXPECT_EQ (listener.calls, 1);
    EXPECT_TRUE (config.isUpdateAvailable());

    // Once the check has ended, a new start runs a new one.
    server.respondWith (200, versionAnswer ("1.0"));
    // The first check has ended, so this start opens a second connection, and the older version
    // clears the flag.
    config.startUpdateCheck();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return listener.calls > 1; }, 20000));
    EXPECT_FALSE (config.isUpdateAvailable());
    EXPECT_EQ (server.connectionCount(), 2);
}

TEST_F (UpdateCheckTest, ResultIsStoredWithoutAListenerAndNeverAnnouncedLater)
{
    server.respondWith (200, versionAnswer ("3.0"));

    PluginConfig config;
    config.startUpdateCheck();

    // Polls without pumping messages, so the result is stored without waiting for the message
    // loop.
    for (int waited = 0; ! config.isUpdateAvailable() && waited < 20000; waited += 5)
        juce::Thread::sleep (5);

    ASSERT_TRUE (config.isUpdateAvailable());

    // A listener added after the result was stored hears nothing, even after 300 ms of pumping.
    CountingListener listener (config);
    pumpMessages (300);
    EXPECT_EQ (listener.calls, 0);
}
