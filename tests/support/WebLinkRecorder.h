#pragma once

// Takes the addresses that the program hands to the desktop (QDesktopServices::openUrl) for
// http and https while it lives, instead of starting a browser:
//
//   kq_test::WebLinkRecorder links;
//   ...click the address column...
//   QCOMPARE(links.Opened(), QList<QUrl>{QUrl("http://10.0.0.1:80")});

#include <QList>
#include <QObject>
#include <QUrl>

namespace kq_test {

class WebLinkRecorder : public QObject
{
    Q_OBJECT

public:
    WebLinkRecorder();
    ~WebLinkRecorder() override;

    const QList<QUrl>& Opened() const { return m_opened; }
    void Clear() { m_opened.clear(); }

public slots:
    void Open(const QUrl& url) { m_opened << url; }

private:
    QList<QUrl> m_opened;
};

}  // namespace kq_test
