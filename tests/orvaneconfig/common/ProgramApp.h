// The one application object of a test program whose suites share it (an App of a suite kit,
// whose QApplication member is `app`). Qt allows one at a time and does not check it: a
// fixture that makes its own while this one lives takes over Qt's globals, and its end tears
// them down under this one, which then crashes in its destructor at exit, after every test
// has passed. The test during which another took over fails here instead. The object is
// made at the first call and ends when the test run ends, inside main, before the program's
// and Qt's own statics go.
#pragma once

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>

namespace testkit {

template <class App> class ProgramAppKeeper : public ::testing::EmptyTestEventListener, public ::testing::Environment {
public:
    static App& Get()
    {
        if (!s_app) {
            if (!s_registered) {
                s_registered = true;
                // gtest owns and deletes both.
                ::testing::UnitTest::GetInstance()->listeners().Append(new ProgramAppKeeper);
                ::testing::AddGlobalTestEnvironment(new ProgramAppKeeper);
            }
            s_app = std::make_unique<App>();
            s_replaced = false;
        }
        return *s_app;
    }

private:
    static bool Replaced() { return s_app && QCoreApplication::instance() != &s_app->app; }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        if (!s_replaced && Replaced()) {
            s_replaced = true;
            ADD_FAILURE() << "another application object was made while the program's one lived: "
                             "a fixture of this program takes the shared one";
        }
    }
    void TearDown() override
    {
        if (!Replaced()) {
            s_app.reset();
            return;
        }
        // Its Qt globals are gone with the other one's end: its destructor would crash.
        static_cast<void>(s_app.release());
        EXPECT_TRUE(s_replaced) << "another application object took over from the program's one";
    }

    static inline std::unique_ptr<App> s_app;
    static inline bool s_registered = false;
    static inline bool s_replaced = false;
};

template <class App> App& ProgramApp()
{
    return ProgramAppKeeper<App>::Get();
}

} // namespace testkit
