// Records shared by the upgrade engine and its pages: one queued device and the result
// codes a finished device leaves on its row.
#pragma once

#include <string>

#include "wincompat.h"

// Result of one device's upgrade, stored as its row's item data. The cloud upgrade uses
// the same codes.
enum UPGRADE_ERROR_NUMBER : int {
    UPGRADE_SUCCESS = 0,
    UPGRADE_START_FAILED = 1,
    UPGRADE_SEND_FAILED = 2,
    UPGRADE_FAILED = 3,
    UPGRADE_TIMEOUT = 4,
    UPGRADE_OFFLINE = 5,
    UPGRADE_CANCELED = 6,
    UPGRADE_LOGIN_FAILED = 7, // a failed login is stored as the login error value + 7
    UPGRADE_LOGIN_PASSWORD = 8,
    UPGRADE_LOGIN_NO_USER = 9,
    UPGRADE_LOGIN_TIMEOUT = 10,
    UPGRADE_LOGIN_REGISTERED = 11,
    UPGRADE_LOGIN_LOCKED = 12,
    UPGRADE_LOGIN_BLACKLIST = 13,
    UPGRADE_LOGIN_BUSY = 14,
    UPGRADE_LOGIN_CONNECT = 15,
    UPGRADE_LOGIN_CONNECT2 = 16,
    UPGRADE_LOGIN_MAX_CONNECTIONS = 17,
};

// The untranslated text of a result code (the language key); unknown codes read as a
// failed login.
const wchar_t* UpgradeErrorText(int code);

// Result code of a failed login with the library's error value.
int UpgradeLoginErrorCode(int loginError);

// One device in the local upgrade queue.
struct CUpgradeTaskInfo {
    enum State : int { STATE_WAITING = 0, STATE_RUNNING = 1, STATE_FINISHED = 2 };
    enum Phase : int { PHASE_IDLE = 0, PHASE_SENDING = 1, PHASE_SENT = 2 };

    int nPort = 0; // 0: the default port
    char szIP[64] = {};
    char szMac[40] = {};
    char szUser[32] = {};
    char szPassword[64] = {};
    LONG lLoginHandle = 0;   // 0: not logged in
    LONG lUpgradeHandle = 0; // 0: no upgrade
    int nProgress = 0;       // last value shown: transfer percent or the device's own percent
    int nIndex = 0;          // queue index, handed to the worker and back
    int nSuccess = 0;        // 1 once the device reported a completed upgrade
    unsigned int uMinute = 0; // one-minute ticks spent running
    int nState = STATE_WAITING;
    int nPhase = PHASE_IDLE;
    int nRow = 0;              // the device's row in the page's list
    std::string strFilePath;   // firmware file, UTF-8
    int nFileSent = 0;         // 1 once the whole file was sent or the upgrade completed
    int nP2P = 0;              // nonzero: log in through the local P2P port
    // Its job on the device loop while it holds one of the three places; 0: it holds none
    // (waiting, or ended). A job that is no longer the task's own makes no device call.
    unsigned nJob = 0;
    int nStopped = 0; // the user's stop went over it: a return never restarts it, no job of it runs
    int nOfflineNoticed = 0; // the user was told once that it went off line
    // What its current job opened, handed over under the scheduler's lock as soon as it is
    // open (its results come later): an ending meanwhile stops that upgrade.
    LONG lJobLogin = 0;
    LONG lJobUpgrade = 0;
};
