#pragma once

// The answer to the login page's first-login question, read as it arrives under bounds of its
// own. A device answers in a few hundred bytes at once, so an answer larger than kMaxBytes, or one
// not complete within the total time, is cut off: the reply is aborted, and nothing of it is kept
// or read. A cut answer reads as a failed reply with no body, which says the device is set up.
//
// Qt's transfer timeout restarts with every byte, so a byte a second would hold the question
// open for good: the total is a timer of its own that aborts the reply.

#include <QByteArray>
#include <QObject>

#include <chrono>

class QNetworkReply;

class FirstLoginAnswer : public QObject
{
    Q_OBJECT

public:
    // The largest answer read; its reply buffer holds no more either.
    static constexpr qint64 kMaxBytes = 4096;

    // The total time of every question asked from now on: 10 s, as the HTTP client's transfers.
    // Tests shorten it.
    static void SetDefaultTotal(std::chrono::milliseconds total);
    static std::chrono::milliseconds DefaultTotal();
    static void ResetDefaultTotal();

    // Reads the answer of a reply just asked, as a child of it (it goes with the reply), and
    // aborts the reply past the bounds.
    static void Watch(QNetworkReply* reply);
    // The body of a finished reply: what arrived of a watched one, or nothing when it was cut off
    // or never watched.
    static QByteArray BodyOf(QNetworkReply* reply);

private:
    explicit FirstLoginAnswer(QNetworkReply* reply);
    void ReadArrived();
    void CutOff();

    QNetworkReply* m_reply;
    QByteArray m_body;
    bool m_cut = false;
};
