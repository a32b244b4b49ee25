#pragma once

// The firmware upload of one device over its HTTP JSON interface, on a thread of its own.
//
// The owner (the device) creates it with itself as parent, gives it the session and the task,
// connects taskFinished, gives it a progress callback and starts it. run() reads the file, posts
// it with HttpClient::PostFile (the progress goes to the callback, on the upload thread) and
// emits taskFinished as its very last act.
//
// The thread is never terminated: SetQuitFlag makes the running upload give up at the client's
// next progress call (about once a second even when the peer stalls), so a stop is always
// followed by taskFinished(false) within a bounded time. When the application leaves its event
// loop every running upload is stopped this way and waited for (bounded), so no upload thread
// outlives the program's shutdown still inside libcurl.

#include <QThread>

#include <atomic>
#include <functional>
#include <string>

class HttpClient;

class httpRequest : public QThread
{
    Q_OBJECT

public:
    // How long the shutdown waits for the stopped uploads to end.
    static constexpr unsigned long kShutdownWaitMs = 5000;

    explicit httpRequest(QObject* parent);
    ~httpRequest() override;

    // Login data and address of the device; handed to the thread's client.
    void SetSession(const std::string& cookie, const std::string& token, const std::string& host,
                    bool https, int port);
    // What to upload: the URL, the device's upgrade token, the file (path in the file system's
    // encoding), the number of bytes to send and the rate factor (x 512 KiB/s).
    void SetTask(const std::string& url, const std::string& upgradeToken,
                 const std::string& filePath, int fileSize, int rateFactor);

    // Called on the upload thread with the whole percent sent so far; set before start().
    void SetProgressCallback(std::function<void(int percent)> progress);

    bool IsQuitSet() const { return m_quit.load(); }

    // Sets the quit flag of every upload that exists and waits up to `waitMs` for the running
    // ones to end. Returns how many still run. Call it on the thread that deletes uploads.
    static int StopAll(unsigned long waitMs);

public slots:
    // Asks the upload to stop; it then ends with taskFinished(false). Any thread.
    void SetQuitFlag();

signals:
    // True when the device answered the upload with HTTP status 200.
    void taskFinished(bool ok);

protected:
    void run() override;

private:
    bool Upload();

    HttpClient* m_client;
    QObject* m_parent;
    std::atomic<bool> m_quit{false};
    std::string m_url;
    std::string m_upgradeToken;
    std::string m_filePath;
    std::string m_contents;
    int m_fileSize = 0;
    int m_rateFactor = 0;
};
