#pragma once

// The check of an import file (CheckParamFile) on a thread of its own, so that the window goes
// on while a large file is read and no event loop turns inside the page's action. The verdict
// comes back on the object's thread (the GUI thread) as Finished. Stop ends the check after the
// piece being read, and a stopped check reports nothing; the object joins its thread when it
// goes, which takes at most the read of one piece.

#include "core/device/ParamFileCheck.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

class ImportFileCheck : public QObject
{
    Q_OBJECT

public:
    // Starts the check at once. `betweenPieces` (may be empty) runs on the check's thread after
    // each piece that is not the last (tests hold the check there).
    ImportFileCheck(const QString& path, qint64 pieceBytes, std::function<void()> betweenPieces,
                    QObject* parent = nullptr);
    ~ImportFileCheck() override;

    ImportFileCheck(const ImportFileCheck&) = delete;
    ImportFileCheck& operator=(const ImportFileCheck&) = delete;

    void Stop() { m_stop.store(true); }
    bool IsStopped() const { return m_stop.load(); }
    // Stops the check and waits for its thread, at most the read of one piece. A verdict the
    // thread handed over before it ended still comes as an event, and reports nothing.
    void Join();

signals:
    void Finished(ParamFileVerdict verdict);

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
