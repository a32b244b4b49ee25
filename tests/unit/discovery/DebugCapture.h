/*
 * Collects debug output for a test. The constructor empties the shared list and then installs a
 * handler that appends each message's text under a mutex, keeping the handler it replaced. The
 * destructor puts that handler back. All state is static, so every instance reads and clears the
 * same list.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

// Collects the debug lines written while it lives (one capture at a time).
class DebugCapture
{
public:
    DebugCapture()
    {
        Clear();
        // The returned handler is kept so the destructor can reinstall it; messages written
        // between this call and the destructor go only to the list.
        s_previous = qInstallMessageHandler(&DebugCapture::Handle);
    }
    ~DebugCapture() { qInstallMessageHandler(s_previous); }

    QStringList Lines() const
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_lines;
    }
    bool Contains(const QString& line) const { return Lines().contains(line); }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_lines.clear();
    }

private:
    static void Handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_lines << text;
    }

    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};
