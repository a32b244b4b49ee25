/*
 * Runs one firmware upload on its own QThread and keeps a process-wide set of every live upload,
 * so that shutdown can stop them. The constructor registers the object and, when built on the
 * application's thread, hooks aboutToQuit once per application object. StopAll sets each quit flag
 * and then waits for each upload in turn. run reads the whole file into memory, posts it, frees
 * the buffer and emits taskFinished. The quit flag is shared with the client, so a stop reaches a
 * transfer that is already running.
 */
#include "access/httpRequest.h"

#include "access/HttpClient.h"
#include "platform/ThreadHandOff.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

#include <fstream>
#include <mutex>
#include <new>
#include <set>
#include <vector>

namespace {

// Every upload that exists, for the stop at shutdown.
std::mutex g_uploadsMutex;
// Guarded by g_uploadsMutex: the constructor adds each upload and the destructor removes it.
std::set<httpRequest*> g_uploads;

// The application whose aboutToQuit stops the uploads (tests make more than one in turn).
QPointer<QCoreApplication> g_watchedApplication;

void WatchApplicationQuit()
{
    QCoreApplication* application = QCoreApplication::instance();
    // An application that is already hooked is skipped, so each application gets exactly one
    // connection.
    if (application == nullptr || g_watchedApplication == application) {
        return;
    }
    g_watchedApplication = application;
    QObject::connect(application, &QCoreApplication::aboutToQuit, application, [] {
        // StopAll waits up to the limit for each upload in turn, so three stuck uploads can hold
        // shutdown for up to 15 s.
        const int running = httpRequest::StopAll(httpRequest::kShutdownWaitMs);
        if (running > 0) {
            qWarning() << running << "firmware upload(s) still running at shutdown";
        }
    });
}

}  // namespace

httpRequest::httpRequest(QObject* parent)
    : QThread(parent), m_client(new HttpClient), m_parent(parent)
{
    m_client->SetAbortFlag(&m_quit);
    {
        std::lock_guard<std::mutex> lock(g_uploadsMutex);
        g_uploads.insert(this);
    }
    // The hook is connected only from the application's thread. An upload created on another
    // thread is still registered, so StopAll still stops it.
    if (QCoreApplication::instance() != nullptr &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        WatchApplicationQuit();
    }
}

httpRequest::~httpRequest()
{
    {
        std::lock_guard<std::mutex> lock(g_uploadsMutex);
        // It leaves the set under the same lock that StopAll uses to walk it, so StopAll cannot
        // pick it up after this point.
        g_uploads.erase(this);
    }
    delete m_client;
}

void httpRequest::SetSession(const std::string& cookie, const std::string& token,
                             const std::string& host, bool https, int port)
{
    m_client->SetCookie(cookie);
    m_client->SetToken(token);
    m_client->SetHost(host);
    m_client->SetHttps(https);
    m_client->SetPort(port);
}

void httpRequest::SetTask(const std::string& url, const std::string& upgradeToken,
                          const std::string& filePath, int fileSize, int rateFactor)
{
    m_url = url;
    m_upgradeToken = upgradeToken;
    m_filePath = filePath;
    m_fileSize = fileSize;
    m_rateFactor = rateFactor;
}

void httpRequest::SetProgressCallback(std::function<void(int percent)> progress)
{
    m_client->SetProgressCallback(std::move(progress));
}

void httpRequest::SetQuitFlag()
{
    m_quit.store(true);
}

int httpRequest::StopAll(unsigned long waitMs)
{
    // Pointers are collected under the lock but waited on outside it. QPointer turns an upload
    // that has since been destroyed into null, which the loop below skips.
    std::vector<QPointer<httpRequest>> uploads;
    {
        std::lock_guard<std::mutex> lock(g_uploadsMutex);
        for (httpRequest* upload : g_uploads) {
            upload->SetQuitFlag();
            uploads.emplace_back(upload);
        }
    }
    int running = 0;
    for (const QPointer<httpRequest>& upload : uploads) {
        // QThread::wait returns false only while the thread still runs after waitMs; a thread that
        // was never started returns true at once.
        if (!upload.isNull() && !upload->wait(waitMs)) {
            ++running;
        }
    }
    return running;
}

void httpRequest::run()
{
    const bool ok = Upload();
    // The whole file was held here; its memory is released now, before the signal, rather than
    // when the object is deleted.
    m_contents.clear();
    m_contents.shrink_to_fit();
    // Whoever waits for this thread and deletes it sees everything the upload wrote.
    kq::HandOffRelease(this);
    kq::QtInternalsUnseen unseen;
    emit taskFinished(ok);
}

bool httpRequest::Upload()
{
    // A negative size, or a stop requested before the thread began, ends the upload with false
    // before the file is opened.
    if (m_fileSize < 0 || m_quit.load()) {
        return false;
    }
    // Exactly the bytes the device was told about: a file that has gone or shrunk since the
    // token request fails here, instead of sending fewer bytes than announced.
    std::ifstream file(m_filePath, std::ios::binary);
    if (!file) {
        qDebug() << "firmware file cannot be opened for the upload";
        return false;
    }
    try {
        // The buffer is sized from the announced size, not from the file: a longer file sends only
        // its first m_fileSize bytes.
        m_contents.assign(std::size_t(m_fileSize), '\0');
    } catch (const std::bad_alloc&) {
        // A file this device's upgrade cannot hold fails this upgrade alone.
        qDebug() << "firmware file cannot be held in memory:" << m_fileSize << "bytes";
        return false;
    }
    file.read(&m_contents[0], std::streamsize(m_fileSize));
    if (file.gcount() != std::streamsize(m_fileSize)) {
        qDebug() << "firmware file is shorter than announced:" << file.gcount() << "of"
                 << m_fileSize << "bytes";
        return false;
    }
    file.close();
    // This result becomes taskFinished's argument in run.
    return m_client->PostFile(m_url, m_upgradeToken, m_contents, m_fileSize, m_rateFactor);
}
