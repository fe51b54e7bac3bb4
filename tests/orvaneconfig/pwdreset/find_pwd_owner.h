// A configuration screen for the "Find Password" dialogs, as the later screens will be
// one: it chooses devices, runs the dialogs in the order the screens do, and does the work
// behind them against the emulated devices through the reset engine (descriptions, code
// checks, resets) and the request-file functions (request, envelope, result file).
#pragma once

#include <QString>
#include <QWidget>

#include <json/json.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FindPasswordDlg.h"
#include "FindPasswordXmlDlg.h"
#include "IPwdResetPage.h"
#include "PwdResetUILogic.h"
#include "RstInfoXml.h"
#include "SFWindow.h"
#include "backend/SFQtProcess.h"
#include "common/DevTypeHelper.h"
#include "common/LangText.h"
#include "common/MsgBox.h"

namespace findpwd {

// A device as the screen knows it from the search.
struct Device {
    std::string IP, MAC, serial;
    int port = 0;
    uint8_t ways = 0, ability = 0;
    bool own = false;
};

inline Device FromEmulator(const Json::Value& d)
{
    Device out;
    out.IP = d["ip"].asString();
    out.MAC = d["mac"].asString();
    out.serial = d["serial"].asString();
    out.port = d["port"].asInt();
    out.ways = uint8_t(d["resetWays"].asUInt());
    out.ability = uint8_t(d["resetAbility"].asUInt());
    out.own = IsOwnVendor(d["vendor"].asString(), d["vendorFlag"].asBool());
    return out;
}

class TestOwner : public IFindPasswordOwner, public IPwdResetPage, public std::enable_shared_from_this<TestOwner> {
public:
    enum class Outcome { Disabled, Cancelled, Started };
    struct Row {
        std::string IP;
        int code;
    };

    // user and password: how the screen logs in to the devices it resets.
    static std::shared_ptr<TestOwner> Create(std::string user, std::string password)
    {
        std::shared_ptr<TestOwner> owner(new TestOwner(std::move(user), std::move(password)));
        owner->window.resize(1000, 700);
        owner->window.show();
        owner->engine = CPwdResetUILogic::Create(owner);
        owner->qrDlg = CFindPasswordDlg::Create(owner);
        owner->xmlDlg = CFindPasswordXmlDlg::Create(owner);
        return owner;
    }

    // The screen's password-reset setting for the chosen devices: one device goes through
    // the security-code dialog (and on to the wizard when it asks for the file way),
    // several through the wizard. Started: the reset batch runs.
    Outcome RunReset()
    {
        SetEngineDevices(chosen);
        if (chosen.size() == 1) {
            const Device& d = chosen.front();
            const bool phone = IsResetByPhone(d.ways), mail = IsResetByMail(d.ways);
            if (!phone && !mail && !IsResetByXml(d.ways, d.ability)) {
                Message(L"Password reset has been disabled.", L"Attention");
                return Outcome::Disabled;
            }
            qrDlg->SetResetWay(d.own, phone, mail);
            qrDlg->EnableControls(false);
            qrDlg->ShowWaiting(true);
            engine->GetPwdDescription();
            qrDlg->GetDialog()->CenterWindow(nullptr);
            if (qrDlg->GetDialog()->DoModalDlg() == 1) {
                char password[33], code[9];
                qrDlg->GetResetParam(password, code);
                std::map<std::string, std::vector<std::string>> codes;
                codes[d.serial] = {code, std::string(), std::string()};
                engine->SetResetParam(password, std::string(), 0, codes, 0, std::string());
                return engine->StartPwdReset() ? Outcome::Started : Outcome::Cancelled;
            }
            if (!qrDlg->IsXmlMode())
                return Outcome::Cancelled;
        }
        xmlDlg->InitExportStep(false, false);
        xmlDlg->SetDeviceCount(int(chosen.size()));
        return RunWizard();
    }

    // The screen's request to import a result file.
    Outcome RunImport()
    {
        xmlDlg->InitImportStep();
        return RunWizard();
    }

    // IFindPasswordOwner
    void* GetParentWnd() override { return &window; }
    void CheckSecurityCode(std::string securityCode) override
    {
        engine->CheckSecurityCode(std::move(securityCode), std::string());
    }
    void StartGet2CodeInfo() override
    {
        if (engine->StartGetPwdDescriptionXML())
            return;
        xmlDlg->BackToExportStep();
        xmlDlg->ShowWaiting(false);
    }
    bool ImportResetFile(std::map<std::string, std::vector<std::string>>& codes, std::string& creationTime) override
    {
        CRstInfoXml xml(Utf8(xmlDlg->GetFilePath()));
        if (!xml.CheckFormat()) {
            Message(L"XML file's format is error.", L"Attention");
            return false;
        }
        if (!xml.ReadResult(codes, creationTime)) {
            Message(L"Import File Failed.", L"Attention");
            return false;
        }
        return true;
    }
    bool CheckDevicesBySerial(const std::map<std::string, std::vector<std::string>>& codes) override
    {
        std::vector<Device> matched;
        for (const Device& d : devices)
            if (!d.serial.empty() && codes.count(d.serial))
                matched.push_back(d);
        SetEngineDevices(matched);
        xmlDlg->SetDeviceCount(int(matched.size()));
        if (matched.empty()) {
            Message(L"Can't find devices of the same serial number.", L"Attention");
            return false;
        }
        return true;
    }

    // IPwdResetPage: the engine's answers, handed to the dialog that waits for them.
    void InitPwdDescription(const tagNET_OUT_DESCRIPTION_FOR_RESET_PWD& description, const std::string& qrText,
                            int result, unsigned long error) override
    {
        if (qrDlg->GetDialog()->IsDlgVisible())
            qrDlg->InitPwdDescription(description, qrText, result, error);
    }
    void CheckSecurityCodeRet(int result, unsigned long error) override
    {
        if (qrDlg->GetDialog()->IsDlgVisible())
            qrDlg->CheckSecurityCodeRet(result != 0, error);
    }
    void OnGetDescriptionFinished(std::vector<std::string> qrTexts, int) override
    {
        if (!qrTexts.empty() && ExportRequest(qrTexts))
            xmlDlg->GotoImportStep();
        else
            xmlDlg->BackToExportStep();
        xmlDlg->ShowWaiting(false);
    }
    void SetRowResult(int, const std::string& IP, const std::string&, int code) override { rows.push_back({IP, code}); }

    QWidget window;
    std::shared_ptr<CPwdResetUILogic> engine;
    std::shared_ptr<CFindPasswordDlg> qrDlg;
    std::shared_ptr<CFindPasswordXmlDlg> xmlDlg;
    std::vector<Device> devices; // what the search found
    std::vector<Device> chosen; // what the user ticked
    std::vector<Row> rows; // reset outcomes

private:
    TestOwner(std::string user, std::string password) : m_user(std::move(user)), m_password(std::move(password)) {}

    static std::string Utf8(const std::wstring& w) { return QString::fromStdWString(w).toStdString(); }

    void Message(const wchar_t* key, const wchar_t* caption)
    {
        const std::wstring text = GetLangText(key), title = GetLangText(caption);
        ShowMessageBox(text.c_str(), title.c_str(), &window, MSGBOX_OK);
    }

    void SetEngineDevices(const std::vector<Device>& list)
    {
        engine->ClearDevices();
        int row = 0;
        for (const Device& d : list)
            engine->AddDevice(row++, d.port, d.IP.c_str(), m_user, m_password, d.MAC.c_str(), std::string(), d.ways,
                              d.ability, d.serial);
    }

    Outcome RunWizard()
    {
        xmlDlg->GetDialog()->CenterWindow(nullptr);
        if (xmlDlg->GetDialog()->DoModalDlg() != 1)
            return Outcome::Cancelled;
        char password[33];
        std::string creationTime;
        std::map<std::string, std::vector<std::string>> codes;
        xmlDlg->GetResetParam(password, creationTime, codes);
        engine->SetResetParam(password, std::string(), 0, codes, 1, creationTime);
        return engine->StartPwdReset() ? Outcome::Started : Outcome::Cancelled;
    }

    // The sealed request for support at the wizard's path, with the shipped public key.
    bool ExportRequest(const std::vector<std::string>& qrTexts)
    {
        const std::string path = Utf8(xmlDlg->GetFilePath());
        RSTINFO_REQUEST request;
        if (path.empty() || qrTexts.size() > size_t(RSTINFO_REQUEST::kMaxDevices))
            return false;
        request.IP = "127.0.0.1";
        request.MAC = "02:00:00:00:00:01"; // a locally administered, invented address
        request.deviceCount = int(qrTexts.size());
        for (size_t i = 0; i < qrTexts.size(); ++i)
            request.deviceTexts[i] = qrTexts[i].substr(0, RSTINFO_REQUEST::kMaxTextLength);
        CRstInfoXml xml("");
        const std::string key = Utf8(SFGetAppPath() + L"/public.pem");
        if (xml.WriteRequest(request, path) != 0
            || EncryptXmlEnvelope(path.c_str(), path.c_str(), key.c_str(), "39796011", int(qrTexts.size())) != 0) {
            Message(L"Export File Failed.", L"Attention");
            return false;
        }
        return true;
    }

    std::string m_user, m_password;
};

} // namespace findpwd
