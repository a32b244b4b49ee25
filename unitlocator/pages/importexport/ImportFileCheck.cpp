/*
 * Runs CheckParamFile on a std::thread started in the constructor and carries its verdict back to
 * the object's thread as a queued call.
 */
#include "pages/importexport/ImportFileCheck.h"

#include <QMetaObject>

#include <utility>

ImportFileCheck::ImportFileCheck(const QString& path, qint64 pieceBytes,
                                 std::function<void()> betweenPieces, QObject* parent)
    : QObject(parent)
{
    // The path and the hook are copied into the thread; only this object and its atomic stop flag
    // are shared.
    m_thread = std::thread([this, path, pieceBytes, betweenPieces = std::move(betweenPieces)] {
        const ParamFileVerdict verdict = CheckParamFile(
            path,
            [&] {
                if (betweenPieces) {
                    betweenPieces();
                }
                // Returning false asks CheckParamFile to stop after this piece; the hook runs
                // first, so a held test delays the check.
                return !m_stop.load();
            },
            pieceBytes);
        // Handed to this object's thread; an object that goes first takes the event with it.
        QMetaObject::invokeMethod(
            this,
            [this, verdict] {
                // Checked again on the receiving thread, so a Stop after the verdict was posted
                // still silences it.
                if (!m_stop.load()) {
                    emit Finished(verdict);
                }
            },
            Qt::QueuedConnection);
    });
}

ImportFileCheck::~ImportFileCheck()
{
    Join();
}

void ImportFileCheck::Join()
{
    // Stopping first makes the thread leave at its next piece instead of reading the whole file.
    Stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}
