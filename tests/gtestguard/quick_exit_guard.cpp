// Linked into every test program. The program's run-end cut ends its process through
// quick_exit with code 0; in a test program that would end the run in the middle of a test
// and look like a pass, with the tests after it never run. Here such an end says which test
// it cut and fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// Not 0, and none of the codes a test program ends with otherwise.
constexpr int kQuickExitGuardCode = 86;

void WriteErr(const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= size_t(n);
    }
}

void OnQuickExit()
{
    // No stdio and no allocation: another thread may hold their locks.
    WriteErr("quick_exit ended the test program during ");
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test) {
        WriteErr(test->test_suite_name());
        WriteErr(".");
        WriteErr(test->name());
    } else {
        WriteErr("no test");
    }
    WriteErr(": the tests after it did not run\n");
    std::_Exit(kQuickExitGuardCode);
}

struct Registered {
    Registered() { std::at_quick_exit(OnQuickExit); }
} g_registered;

} // namespace
