// A page that records what the reset engine tells it, and loops under the program's ids.
#pragma once

#include "IPwdResetPage.h"
#include "PwdResetUILogic.h"

#include "../search/search_test_util.h"

#include <string>
#include <vector>

namespace pwdtest {

// Implements every IPwdResetPage callback by appending its arguments to the matching vector, so
// tests can check afterwards what the engine reported and in which order.
struct RecordingPage : IPwdResetPage {
    struct Description {
        // The engine's description record is kept as a struct copy, together with the QR text and
        // the result and error of that call.
        tagNET_OUT_DESCRIPTION_FOR_RESET_PWD record;
        std::string qrText;
        int result;
        unsigned long error;
    };
    struct Check {
        int result;
        unsigned long error;
    };
    struct Finished {
        std::vector<std::string> texts;
        int count;
    };
    struct Row {
        int row;
        std::string IP, MAC;
        int code;
    };

    void InitPwdDescription(const tagNET_OUT_DESCRIPTION_FOR_RESET_PWD& d, const std::string& qrText, int result,
                            unsigned long error) override
    {
        descriptions.push_back({d, qrText, result, error});
    }
    void CheckSecurityCodeRet(int result, unsigned long error) override { checks.push_back({result, error}); }
    // The texts arrive by value and are moved into the stored entry.
    void OnGetDescriptionFinished(std::vector<std::string> texts, int count) override
    {
        finished.push_back({std::move(texts), count});
    }
    void SetRowResult(int row, const std::string& IP, const std::string& MAC, int code) override
    {
        rows.push_back({row, IP, MAC, code});
    }

    // One vector per callback, each in arrival order; nothing clears them, so entries pile up over
    // a test.
    std::vector<Description> descriptions;
    std::vector<Check> checks;
    std::vector<Finished> finished;
    std::vector<Row> rows;
};

using searchtest::RunQueued;

} // namespace pwdtest
