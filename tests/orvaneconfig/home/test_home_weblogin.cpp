// Web Login of a home row: the address built from the row's IP text and HTTP port, and
// what reaches the desktop's handler (a test handler here: nothing opens).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <string>
#include <vector>

#include "SFBase.h"
#include "home/SearchDevEventImp.h"

namespace {

// Registered as the http handler, Qt invokes its open slot by name. The slot records each URL
// instead of launching a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) { urls.push_back(url.toString().toStdString()); }

public:
    std::vector<std::string> urls;
};

struct WebCase {
    const char* ip;
    int port;
    const char* address;
};

TEST(HomeWebLogin, AddressesOpenThroughTheDesktopHandler)
{
    // QApplication keeps references to argc and argv, so these locals must outlive app, which they
    // do.
    int argc = 1;
    char name[] = "weblogin";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("http", &catcher, "open");
    // Port 0 and port 80 leave the port out. An IPv6 address is put in brackets and its "/64"
    // prefix length is dropped.
    const WebCase cases[] = {
        {"10.20.30.40", 0, "http://10.20.30.40"},
        {"10.20.30.40", 80, "http://10.20.30.40"},
        {"10.20.30.40", 8080, "http://10.20.30.40:8080"},
        {"fe80::1/64", 80, "http://[fe80::1]"},
        {"fe80::1", 8080, "http://[fe80::1]:8080"},
        {"fe80::1", 0, "http://[fe80::1]"},
    };
    for (const WebCase& c : cases) {
        SCOPED_TRACE(c.ip);
        std::string address = CSearchDevEventImp::WebAddress(c.ip, c.port);
        EXPECT_EQ(address, c.address);
        catcher.urls.clear();
        // ShellOpen must hand exactly one URL, unchanged, to the registered handler.
        SF_SOFT_BASE::CSFSystem::ShellOpen(address.c_str());
        ASSERT_EQ(catcher.urls.size(), 1u);
        EXPECT_EQ(catcher.urls[0], c.address);
    }
    // Unregistered so later http opens aren't routed to the catcher, which is destroyed when the
    // test ends.
    QDesktopServices::unsetUrlHandler("http");
}

} // namespace

#include "test_home_weblogin.moc"
