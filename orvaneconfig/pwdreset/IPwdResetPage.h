// What the reset engine asks of the page that drives it (the page forwards the two
// security-code results to its QR-code dialog).
#pragma once

#include "PwdResetTypes.h"

#include <string>
#include <vector>

class IPwdResetPage {
public:
    // Security-code flow: the first device's description (pQrCode is always null; the
    // text comes as qrText) and the check of a typed code.
    virtual void InitPwdDescription(const tagNET_OUT_DESCRIPTION_FOR_RESET_PWD& description,
                                    const std::string& qrText, int result, unsigned long error) = 0;
    virtual void CheckSecurityCodeRet(int result, unsigned long error) = 0;
    // Description batch: once, after the last answer.
    virtual void OnGetDescriptionFinished(std::vector<std::string> qrTexts, int deviceCount) = 0;
    // Reset batch: one device's outcome; the page finds its row by IP and MAC.
    virtual void SetRowResult(int row, const std::string& IP, const std::string& MAC, int code) = 0;

protected:
    ~IPwdResetPage() = default;
};
