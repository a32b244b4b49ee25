#include "pages/login/FirstLoginAnswer.h"

#include <QNetworkReply>
#include <QTimer>

#include <atomic>

namespace {

constexpr std::chrono::milliseconds kTotal{10000};

std::atomic<long long> g_totalMs{kTotal.count()};

}  // namespace

void FirstLoginAnswer::SetDefaultTotal(std::chrono::milliseconds total)
{
    g_totalMs.store(total.count());
}

std::chrono::milliseconds FirstLoginAnswer::DefaultTotal()
{
    return std::chrono::milliseconds(g_totalMs.load());
}

void FirstLoginAnswer::ResetDefaultTotal()
{
    SetDefaultTotal(kTotal);
}

void FirstLoginAnswer::Watch(QNetworkReply* reply)
{
    new FirstLoginAnswer(reply);
}

QByteArray FirstLoginAnswer::BodyOf(QNetworkReply* reply)
{
    auto* answer = reply->findChild<FirstLoginAnswer*>(QString(), Qt::FindDirectChildrenOnly);
    if (answer == nullptr) {
        return QByteArray();
    }
    answer->ReadArrived();  // what came with the end
    return answer->m_body;
}

FirstLoginAnswer::FirstLoginAnswer(QNetworkReply* reply) : QObject(reply), m_reply(reply)
{
    // Set before the request goes out: Qt then takes no more from the connection than this while
    // it waits to be read.
    reply->setReadBufferSize(kMaxBytes);
    connect(reply, &QNetworkReply::readyRead, this, &FirstLoginAnswer::ReadArrived);
    auto* total = new QTimer(this);
    total->setSingleShot(true);
    total->setTimerType(Qt::PreciseTimer);  // a coarse timer may end the question early
    connect(total, &QTimer::timeout, this, [this] {
        if (!m_reply->isFinished()) {
            CutOff();
        }
    });
    total->start(DefaultTotal());
}

void FirstLoginAnswer::ReadArrived()
{
    while (!m_cut && m_reply->bytesAvailable() > 0) {
        // One byte past the bound tells an answer that is too large.
        const QByteArray chunk = m_reply->read(kMaxBytes + 1 - m_body.size());
        if (chunk.isEmpty()) {
            return;
        }
        m_body += chunk;
        if (m_body.size() > kMaxBytes) {
            CutOff();
        }
    }
}

void FirstLoginAnswer::CutOff()
{
    m_cut = true;
    m_body = QByteArray();
    m_reply->abort();  // finishes the reply at once; nothing once it has finished
}
