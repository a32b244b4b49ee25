/*
 * Routes the links that QDesktopServices::openUrl receives for http and https to this object's
 * Open slot while it lives; the destructor removes both handlers.
 */
#include "tests/support/WebLinkRecorder.h"

#include <QDesktopServices>

namespace kq_test {

WebLinkRecorder::WebLinkRecorder()
{
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open");
}

WebLinkRecorder::~WebLinkRecorder()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

}  // namespace kq_test
