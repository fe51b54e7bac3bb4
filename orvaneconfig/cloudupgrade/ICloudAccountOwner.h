// What the cloud page's login dialog needs of the page: a new check of the row whose
// check failed, with the account the user typed.
#pragma once

#include <string>

class ICloudAccountOwner {
public:
    virtual ~ICloudAccountOwner() = default;
    // user and password in UTF-8.
    virtual void CheckWithAccount(std::string user, std::string password) = 0;
};
