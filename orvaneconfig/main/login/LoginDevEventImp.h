// The "Manual Add" dialog: adds a device the search did not find, by address and port
// or by serial number through the P2P proxy. The worker logs in and runs five queries;
// the answers make the device record that heads the device list, or, when the direct
// login's answers are not usable, a one-address search adds the device.
#pragma once

#include <memory>
#include <string>

#include "LoginDevLogic.h"
#include "LoginHosts.h"
#include "P2PClient.h"
#include "SFEvent.h"

class CSFButton;
class CSFComboBox;
class CSFDialog;
class CSFEditCtrl;
class CSFIPAddressCtrl;
class CSFStatic;

class CLoginDevEventImp : public ISFDialogEvent,
                          public ISFEditCtrlEvent,
                          public ISFComboBoxEvent,
                          public ISFButtonEvent,
                          public ISFIPAddressCtrlEvent,
                          public std::enable_shared_from_this<CLoginDevEventImp> {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned {
        ID_CLOSE = 502,
        ID_OK = 505,
        ID_ADDTYPE = 1226,
        ID_SERIAL = 1227,
        ID_USER = 1118,
        ID_PASSWORD = 1119,
        ID_PORT = 1147,
    };
    enum : int { QUERY_NETWORK, QUERY_DVRIP, QUERY_HTTPS, QUERY_SYSTEM, QUERY_VERSION, QUERY_COUNT };

    // proxy: the proxy client calls (null: libqelproxy's).
    static std::shared_ptr<CLoginDevEventImp> Create(std::weak_ptr<ILoginDevHost> host,
                                                     std::shared_ptr<IProxyClientApi> proxy = nullptr);
    ~CLoginDevEventImp() override;

    CSFDialog* GetDialog() const { return m_pDialog; }
    std::shared_ptr<CLoginDevLogic> GetWorker() const { return m_pWorker; }

    int OnInitDialog(int create) override;
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;
    void EDIT_OnTextChange(unsigned id, wchar_t* text) override;
    void SelectChanged(int id, int index) override;
    void OnBtnOK();
    void OnBtnClose();

    // Device loop: a local port leading to the device's port 37777; 0 on failure.
    int P2PGetPort(const char* serial, const P2PServerAddress& server);

    // Results of the worker (GUI loop).
    void Task_LoginDev_Ret(long handle, int error, int port);
    void Task_QueryNetworkInfo_Ret(NetworkRecordPtr record, int result, int index);
    void Task_QueryDVRIPInfo_Ret(DvripRecordPtr record, int result);
    void Task_QueryHttpsInfo_Ret(HttpsRecordPtr record, int result);
    void Task_QueryVesInfo_Ret(VersionRecordPtr record, int result);
    void Task_QuerySysInfo_Ret(SystemRecordPtr record, int result);
    void DealLoginInfo(int index);

    // User and password of the last OK (UTF-8).
    bool GetLoginUserPwd(std::string& user, std::string& password) const;
    bool IsSamePort(int port) const { return port == m_nPort; }
    int GetLoginMode() const { return m_nLoginMode; }

    // Controls, for tests that drive the dialog.
    CSFComboBox* GetAddTypeCombo() const { return m_pAddType; }
    CSFIPAddressCtrl* GetAddressCtrl() const { return m_pAddress; }
    CSFEditCtrl* GetSerialEdit() const { return m_pSerial; }
    CSFEditCtrl* GetUserEdit() const { return m_pUser; }
    CSFEditCtrl* GetPasswordEdit() const { return m_pPassword; }
    CSFEditCtrl* GetPortEdit() const { return m_pPort; }

private:
    void StoreResult(int query, int result);
    // Shows a box from the Qt event loop, outside the GUI loop's task.
    void PostMessageBox(const std::wstring& text, const wchar_t* captionKey);
    void ShowAddressRows(bool address);

    std::weak_ptr<ILoginDevHost> m_host;
    std::shared_ptr<CLoginDevLogic> m_pWorker;
    std::unique_ptr<CP2PPortMapper> m_pMapper; // device loop only
    CSFDialog* m_pDialog = nullptr;
    CSFButton* m_pClose = nullptr;
    CSFButton* m_pOk = nullptr;
    CSFStatic* m_pAddTypeLabel = nullptr;
    CSFComboBox* m_pAddType = nullptr;
    CSFStatic* m_pSerialLabel = nullptr;
    CSFEditCtrl* m_pSerial = nullptr;
    CSFStatic* m_pAddressLabel = nullptr;
    CSFIPAddressCtrl* m_pAddress = nullptr;
    CSFStatic* m_pUserLabel = nullptr;
    CSFEditCtrl* m_pUser = nullptr;
    CSFStatic* m_pPasswordLabel = nullptr;
    CSFEditCtrl* m_pPassword = nullptr;
    CSFStatic* m_pPortLabel = nullptr;
    CSFEditCtrl* m_pPort = nullptr;

    int m_received[QUERY_COUNT] = {0};
    long m_lLoginHandle = 0;
    int m_results[QUERY_COUNT] = {0};
    NetworkRecordPtr m_pNetwork;
    DvripRecordPtr m_pDvrip;
    HttpsRecordPtr m_pHttps;
    VersionRecordPtr m_pVersion;
    SystemRecordPtr m_pSystem;
    std::string m_strPassword;
    std::string m_strUser;
    std::string m_strSerial;
    int m_nPort = 0;
    std::string m_strAddress;
    int m_nInterfaceIndex = -1;
    int m_nLoginMode = EM_LOGIN_SPEC_CAP_TCP;
};

// Edit limits of the dialog: the text an edit shows after a change.
std::wstring LimitPortText(const std::wstring& text);
// Cut to at most maxBytes of UTF-8, never inside a character.
std::wstring LimitUtf8Bytes(const std::wstring& text, size_t maxBytes);
