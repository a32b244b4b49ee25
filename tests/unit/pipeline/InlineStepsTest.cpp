// The SDK calls that the pipeline makes itself after the login (operations 2, 4, 7 and 10),
// against the network SDK stand-in: the records passed, the results that decide the status,
// and the version text read at its fixed offset.

#include "PipelineTestSupport.h"
#include "core/device/DeviceEvents.h"
#include "core/device/DeviceTasks.h"
#include "sdk/kqnet/KQNetTesting.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstring>

using namespace pipeline_test;
namespace sim = kqnet_testing;

namespace {

constexpr const char* kIp = "10.1.1.20";
constexpr const char* kPassword = "S3cr3t-1";  // the marker of the output scan

void KQ_CALL PostStatusToDevice(int code, void* user)
{
    auto* device = static_cast<DeviceInfo*>(user);
    QCoreApplication::postEvent(device, new QConnectEvent(code, device->RoadOperation()));
}

class InlineStepsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseRoad(true);
        // Resetting before AddDevice leaves exactly one simulated device for each test.
        sim::Reset();
        sim::AddDevice(sim::MakeDevice(kIp, kPassword));
        // The login: a real connection of the stand-in, whose status callback posts the code.
        m_recorder.onConnect = [](DeviceInfo* d) {
            const QByteArray ip = d->GetIP().toUtf8();
            KQNetConnectRecord record{};
            record.pszAddress = ip.constData();
            record.nPort = 9000;
            record.pszUser = "admin";
            record.pszPassword = kPassword;
            record.pUser = d;
            record.pfnStatus = &PostStatusToDevice;
            const KQNetHandle handle = KQNetConnectionStartEx(&record);
            // The handle is stored so that the tests and TearDown can stop this connection through
            // its cell; SetConnected reflects whether a handle came back.
            DevicePipelineTestAccess::SetConnectionHandle(*d, handle);
            d->SetConnected(handle != nullptr);
        };
        m_device = MakeDevice(kIp);
        m_device->SetStatus(StatusInWork);
    }

    void TearDown() override
    {
        KQNetConnectionStop(DevicePipelineTestAccess::ConnectionHandleCell(*m_device));
        sim::Reset();
    }

    // Runs the operation to its end and returns the status.
    int Run(int operation)
    {
        // Clearing the calls first means CallsTo after the run sees only this operation's calls.
        // Pumping until WorkCount is zero lets the posted events and the queued work finish before
        // the status is read.
        sim::ClearCalls();
        EXPECT_TRUE(QueueDeviceTask(operation, m_device.get()));
        m_recorder.RunQueuedOnWorker();
        EXPECT_TRUE(PumpUntil([&] { return m_device->WorkCount() == 0; }));
        return m_device->Status();
    }

    // Decodes every KQNetSetParamEx call's record in call order. A record that As cannot fill is
    // reported and pushed zeroed.
    static std::vector<KQNetSetExRecord> SetExRequests()
    {
        std::vector<KQNetSetExRecord> out;
        for (const sim::CallRecord& call : sim::CallsTo("KQNetSetParamEx")) {
            KQNetSetExRecord record{};
            EXPECT_TRUE(call.As(record));
            out.push_back(record);
        }
        return out;
    }

    // Reads the identity from the last KQNetSetParamEx call's block. At most sizeof identity bytes
    // are copied, so a short block cannot be overrun; a size mismatch is still reported.
    static KQNetIdentityBlock SentIdentity()
    {
        KQNetIdentityBlock identity{};
        const auto calls = sim::CallsTo("KQNetSetParamEx");
        const sim::Bytes& block = calls.back().data.at("block");
        EXPECT_EQ(block.size(), sizeof identity);
        std::memcpy(&identity, block.data(), std::min(block.size(), sizeof identity));
        return identity;
    }

    StepRecorder m_recorder;
    std::unique_ptr<DeviceInfo> m_device;
};

TEST_F(InlineStepsTest, DeviceParamSetSendsTheBlockAndThenTheIdentity)
{
    std::array<uint8_t, DeviceInfo::kParamBlockSize> block{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        // i * 7 wraps in a byte, for example i = 40 gives 280, stored as 24. No two neighbouring
        // bytes are equal, so any shift of the sent block fails the comparison.
        block[i] = uint8_t(i * 7);
    }
    m_device->SetParamBlock(block.data());
    // Blanks around the texts are trimmed before use: "0x1A2b" is parsed as the hex key 0x1A2B,
    // and the board text becomes "board-7".
    m_device->SetParamTexts("  0x1A2b ", " board-7 ");

    EXPECT_EQ(Run(OpSetDeviceParam), StatusDone);
    const auto requests = SetExRequests();
    // There are two requests: the parameter block (main type 216, sub type 700, 1032 bytes), then
    // the 32-byte identity (sub type 582).
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].nMainType, 216);
    EXPECT_EQ(requests[0].nSubType, 700);
    EXPECT_EQ(requests[0].nBlockLength, 1032);
    EXPECT_EQ(requests[0].nCount, 1);
    const auto calls = sim::CallsTo("KQNetSetParamEx");
    EXPECT_EQ(calls[0].data.at("block"), sim::Bytes(block.begin(), block.end()));
    EXPECT_EQ(requests[1].nSubType, 582);
    EXPECT_EQ(requests[1].nBlockLength, 32);

    const KQNetIdentityBlock identity = SentIdentity();
    EXPECT_EQ(identity.nLength, 32);
    EXPECT_EQ(identity.dwKeyId, 0x1A2Bu);
    EXPECT_EQ(std::string(identity.szBoardId), "board-7");
    EXPECT_EQ(identity.byMarker, 0xFF);
    EXPECT_EQ(m_device->IdentityText1(), "0x1A2b") << "the trimmed texts are kept";
    EXPECT_EQ(m_device->IdentityText2(), "board-7");
}

TEST_F(InlineStepsTest, IdentityTextsAreReadAndCutAsTheDeviceTakesThem)
{
    struct Case
    {
        QString keyId;
        QString boardId;
        uint32_t key;
        std::string board;  // up to 16 bytes, no terminator when it fills the field
    };
    // A key is accepted with or without a 0x or 0X prefix. Text that is not hex, or a value beyond
    // 32 bits such as 1FFFFFFFF, gives 0 rather than a truncated value. The board text is cut to
    // 16 bytes, and a two-byte character that would cross byte 16 is dropped whole, leaving 15.
    const Case cases[] = {
        {"ff", "", 0xFFu, ""},
        {"0XFF", "b", 0xFFu, "b"},
        {"not hex", "b", 0u, "b"},
        {"", "ABCDEFGHIJKLMNOPQRS", 0u, "ABCDEFGHIJKLMNOP"},
        {"1FFFFFFFF", "b", 0u, "b"},  // beyond 32 bits
        {"1", QString::fromUtf8("ABCDEFGHIJKLMNO\xC3\xA9"), 1u,
         "ABCDEFGHIJKLMNO"},  // é would straddle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyId.toStdString() + " / " + c.boardId.toStdString());
        m_device->SetParamTexts(c.keyId, c.boardId);
        ASSERT_EQ(Run(OpSetDeviceParam), StatusDone);
        const KQNetIdentityBlock identity = SentIdentity();
        EXPECT_EQ(identity.dwKeyId, c.key);
        EXPECT_EQ(
            std::string(identity.szBoardId, strnlen(identity.szBoardId, sizeof identity.szBoardId)),
            c.board);
        // Stopping the connection between cases makes each case's run start with the connection
        // closed, as the first case did.
        KQNetConnectionStop(DevicePipelineTestAccess::ConnectionHandleCell(*m_device));
    }
}

TEST_F(InlineStepsTest, DeviceParamSetStatusComesFromTheLastCallMade)
{
    struct Case
    {
        const char* text1;
        std::vector<int> results;  // forced results of the calls in order; 1 otherwise
        std::size_t calls;
        int status;
    };
    // With an empty first text only the block is sent. Otherwise the identity follows a successful
    // block, and the status follows whichever call came last.
    const Case cases[] = {
        {"", {0}, 1, StatusFailed},
        {"", {1}, 1, StatusDone},
        {"7", {0}, 1, StatusFailed},  // the identity is not sent after a failure
        {"7", {1, 0}, 2, StatusFailed},
        {"7", {5, 3}, 2, StatusDone},  // any non-zero result is success
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text1) + " " + std::to_string(c.results.front()));
        m_device->SetParamTexts(c.text1, "");
        std::size_t index = 0;
        // The observer forces the results of the KQNetSetParamEx calls in the order they are made.
        sim::SetCallObserver([&](const sim::CallRecord& call) {
            if (call.function == "KQNetSetParamEx" && index < c.results.size()) {
                sim::SetResult("KQNetSetParamEx", c.results[index++]);
            }
        });
        EXPECT_EQ(Run(OpSetDeviceParam), c.status);
        sim::SetCallObserver(nullptr);
        // The observer and forced results are cleared so the next case starts without them.
        sim::ClearResults();
        EXPECT_EQ(sim::CallsTo("KQNetSetParamEx").size(), c.calls);
        KQNetConnectionStop(DevicePipelineTestAccess::ConnectionHandleCell(*m_device));
    }
}

TEST_F(InlineStepsTest, PtzDefaultSendsCommand100WithAZeroRecord)
{
    EXPECT_EQ(Run(OpPtzDefault), StatusDone);
    const auto calls = sim::CallsTo("KQNetPTZControl");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args.at(1), 100);
    // The PTZ record is 44 zero bytes, and the simulated device's PTZ counter shows the one
    // command arrived.
    EXPECT_EQ(calls[0].record, sim::Bytes(44, 0));
    EXPECT_EQ(sim::FindDevice(kIp)->ptzCount, 1);

    KQNetConnectionStop(DevicePipelineTestAccess::ConnectionHandleCell(*m_device));
    // Forcing 0 from KQNetPTZControl turns the status into StatusFailed.
    sim::SetResult("KQNetPTZControl", 0);
    EXPECT_EQ(Run(OpPtzDefault), StatusFailed);
}

TEST_F(InlineStepsTest, TimeServerSwitchReadsSetsByte56AndTreats2AsFailure)
{
    EXPECT_EQ(Run(OpEnableNtp), StatusDone);
    const auto queries = sim::CallsTo("KQNetQueryParamEx");
    ASSERT_EQ(queries.size(), 1u);
    KQNetQueryExRecord query{};
    ASSERT_TRUE(queries[0].As(query));
    // The switch is read as type 524 into a 292-byte buffer and sent back by KQNetSetParam with no
    // records.
    EXPECT_EQ(query.nType, 524);
    EXPECT_EQ(query.nBufferLength, 292);
    const auto sets = sim::CallsTo("KQNetSetParam");
    ASSERT_EQ(sets.size(), 1u);
    KQNetSetRecord set{};
    ASSERT_TRUE(sets[0].As(set));
    EXPECT_EQ(set.nType, 524);
    EXPECT_EQ(set.pRecords, nullptr);
    const sim::Bytes& sent = sets[0].data.at("block");
    ASSERT_EQ(sent.size(), 292u);
    EXPECT_EQ(sent[56], 1);
    sim::Bytes expected = queries[0].data.at("buffer");
    expected[56] = 1;
    EXPECT_EQ(sent, expected) << "the queried block goes back with only the switch changed";

    struct Case
    {
        const char* function;
        int result;
        int status;
        std::size_t sets;
    };
    // For both calls, results 0 and 2 fail and other values such as 3 or 7 succeed. A failed query
    // sends no set.
    const Case cases[] = {
        {"KQNetQueryParamEx", 0, StatusFailed, 0}, {"KQNetQueryParamEx", 2, StatusFailed, 0},
        {"KQNetQueryParamEx", 3, StatusDone, 1},   {"KQNetSetParam", 0, StatusFailed, 1},
        {"KQNetSetParam", 2, StatusFailed, 1},     {"KQNetSetParam", 7, StatusDone, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.result));
        KQNetConnectionStop(DevicePipelineTestAccess::ConnectionHandleCell(*m_device));
        sim::ClearResults();
        sim::SetResult(c.function, c.result);
        EXPECT_EQ(Run(OpEnableNtp), c.status);
        EXPECT_EQ(sim::CallsTo("KQNetSetParam").size(), c.sets);
    }
}

TEST_F(InlineStepsTest, VersionQueryReadsTheTextAtItsOffsetWithinTheBlock)
{
    // A copy of the simulated device is given a system block and added again under the same
    // address, so the version query reads this block.
    sim::SimDevice device = *sim::FindDevice(kIp);
    sim::Bytes block(KQNET_SYSTEM_BLOCK_SIZE, 0);
    // The 13 bytes are six, one and six. No terminator is copied, but the zeroed block ends the
    // text, and the text is read as Latin-1, so 0xE9 becomes a single character.
    std::memcpy(block.data() + KQNET_SYSTEM_VERSION_OFFSET, "V2.1.0\xE9-build", 13);
    device.blocks[KQNET_PARAM_SYSTEM] = block;
    sim::AddDevice(device);

    EXPECT_EQ(Run(OpQueryVersion), StatusQueryDone);
    EXPECT_EQ(m_device->DeviceVersionText(), QString::fromLatin1("V2.1.0\xE9-build"));
    KQNetQueryExRecord query{};
    ASSERT_TRUE(sim::CallsTo("KQNetQueryParamEx").at(0).As(query));
    // The version is queried as type 502 into a 700-byte buffer.
    EXPECT_EQ(query.nType, 502);
    EXPECT_EQ(query.nBufferLength, 700);

    // A text that runs to the block's end without a terminator is read up to the end.
    std::fill(block.begin() + KQNET_SYSTEM_VERSION_OFFSET, block.end(), 'A');
    device.blocks[KQNET_PARAM_SYSTEM] = block;
    sim::AddDevice(device);
    KQNetConnectionStop(DevicePipelineTestAccess::ConnectionHandleCell(*m_device));
    EXPECT_EQ(Run(OpQueryVersion), StatusQueryDone);
    EXPECT_EQ(m_device->DeviceVersionText(),
              QString(KQNET_SYSTEM_BLOCK_SIZE - KQNET_SYSTEM_VERSION_OFFSET, 'A'));

    KQNetConnectionStop(DevicePipelineTestAccess::ConnectionHandleCell(*m_device));
    sim::SetResult("KQNetQueryParamEx", 0);
    m_device->SetDeviceVersionText("kept");
    // When the query fails the status is StatusQueryFailed and the version text already held is
    // kept.
    EXPECT_EQ(Run(OpQueryVersion), StatusQueryFailed);
    EXPECT_EQ(m_device->DeviceVersionText(), "kept");
}

}  // namespace
