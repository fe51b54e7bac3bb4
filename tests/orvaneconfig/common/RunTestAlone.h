// Runs the current test again in a process of its own: for a test whose state is read once
// per process (the language table), when another test of this process read it first.
#pragma once

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Whether this process is the one the test was started again in (env names the mark).
inline bool RunningAlone(const char* env)
{
    return std::getenv(env) != nullptr;
}

// Starts the current test alone with env set (to value) and expects it to pass.
inline void RunCurrentTestAlone(const char* env, const std::string& value = "1")
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string cmd = std::string(env) + "=" + value + " " + QCoreApplication::applicationFilePath().toStdString()
        + " --gtest_filter=" + info->test_suite_name() + "." + info->name() + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "alone in its own process";
}
