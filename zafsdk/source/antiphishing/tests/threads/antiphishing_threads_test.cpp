// Checks of both anti-phishing engines on several threads at once, as scans make them: each
// gets the answer for its own URL or message.
#include <atomic>
#include <thread>

#include "heuristic_fixture.h"
#include "ufdb_writer.h"
#include "zafsdk/source/antiphishing/antiphishing_interfaces.h"

namespace antiphishing_test {
namespace {

// A database with one black and one white mask, so that the threads below can expect different
// answers from the same file.
std::string BlackAndWhite(const std::string& black, const std::string& white)
{
    um_test::UfdbWriter file;
    file.AddBlackMask(black, file.AddCategory({{1, 1}}));
    file.AddWhiteMask(white);
    return file.Bytes();
}

class DeterministicApThreadsTest : public AntiPhishingTest {
public:
    orx::result_t Create()
    {
        return zafsdk::CreateDeterministicAP(&locator, engine.Ref(), bases.c_str());
    }

    orx::objptr_t<zafsdk::IDeterministicAP> engine;
};

using HeuristicApThreadsTest = HeuristicApTest;

TEST_F(DeterministicApThreadsTest, ChecksOnSeveralThreadsGetTheirOwnAnswers)
{
    WriteCoreFile("black.ufdb", BlackAndWhite("black.example", "white.example"));
    WriteCoreFile("apu.set", "black.ufdb\n");
    ASSERT_EQ(Create(), orx::sOk);
    tracer.SetLevel(orx::kTraceError);
    std::atomic<int> wrong{0};
    // `phishing` starts as the opposite of the expected answer, so a check that succeeds without
    // writing it counts as wrong too. Errors are added up in an atomic and asserted once, after
    // the threads are done.
    const auto checks = [&](const char* url, bool expected) {
        for (int i = 0; i < 200; ++i) {
            bool phishing = !expected;
            if (engine->Check(url, &phishing) != orx::sOk || phishing != expected)
                ++wrong;
        }
    };
    // Two threads and the test's own one make 200 checks each on the same engine. Only the black
    // address may give true; the white one and the unlisted one both give false.
    std::thread black(checks, "http://black.example/a", true);
    std::thread white(checks, "http://white.example/b", false);
    checks("http://other.example/c", false);
    // The threads use `wrong` and `checks` by reference or copy from this frame, so they must be
    // joined before the total is read and the test returns.
    black.join();
    white.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(HeuristicApThreadsTest, ChecksOnSeveralThreadsHaveSessionsOfTheirOwn)
{
    WriteDatabase({"detect-url evil.example"});
    ASSERT_EQ(Create(), orx::sOk);
    tracer.SetLevel(orx::kTraceError);
    std::atomic<int> wrong{0};
    const auto checks = [&](const char* url, bool expected) {
        // Each thread builds its own message and reuses it for its 50 checks, so the engine is
        // what the threads share.
        Analysis analysis("text", {url}, {{2, "", "", "part"}});
        for (int i = 0; i < 50; ++i) {
            bool phishing = !expected;
            if (engine->Check(&analysis.details, &phishing) != orx::sOk || phishing != expected)
                ++wrong;
        }
    };
    // Only evil.example matches the database; an answer that slipped over from another thread
    // would be counted on either side.
    std::thread evil(checks, "http://evil.example/", true);
    std::thread good(checks, "http://good.example/", false);
    checks("http://also-good.example/", false);
    evil.join();
    good.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace antiphishing_test
